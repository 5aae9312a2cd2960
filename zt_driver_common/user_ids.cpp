/*
 * Packs id and status into one int; the largest result, 255 + 256 * 0x7FFFFF, is exactly
 * 0x7FFFFFFF.
 */
#include "zt_driver_common/user_ids.h"

namespace zt {
namespace {

constexpr int kMaxAnalyserStatus = 0x7FFFFF;
constexpr int kOutOfRangeStatus = 0xFF;

}  // namespace

int AddUserResult(int id, int status) {
    if (status == 0) return id;
    int code = status < 1 || status > kMaxAnalyserStatus ? kOutOfRangeStatus : status;
    return id + 256 * code;
}

}  // namespace zt
