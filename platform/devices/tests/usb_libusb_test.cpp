// The libusb backend: its listing against libusb's own on whatever bus this
// machine has, and the pieces that work on libusb's structures alone driven
// by hand-built ones (configuration descriptors, transfers filled and
// completed), and the join of isochronous packets.
#include <gtest/gtest.h>

#include <libusb.h>

#include <cstring>

#include "platform/devices/usb_backend.h"
#include "platform/devices/usb_backend_libusb.h"

namespace {

using usbdev::Endpoints;
using usbdev::IsoPacket;
using usbdev::Transfer;
using usbdev::TransferStatus;
using usbdev::TransferType;
using Bytes = std::vector<uint8_t>;

// ---- Listing -------------------------------------------------------------------

// The backend lists what libusb lists, in its order, with the same ids; a
// failure is one of our errors with its own text.
TEST(UsbLibusb, ListsTheBusesOrSaysWhyNot) {
    // Seeded with 1 so that a List that succeeded without writing its error would not pass for
    // success in the comparison below.
    int error = 1;
    auto devices = usbdev::LibusbBackend()->List(error);
    libusb_context* context = nullptr;
    int init = libusb_init(&context);
    // Both must fail or both succeed. Where libusb cannot start, the test checks the mapped error
    // and the empty list and ends there; otherwise it goes on to compare the devices one by one.
    ASSERT_EQ(error != usbdev::kOk, init != LIBUSB_SUCCESS);
    if (init != LIBUSB_SUCCESS) {
        EXPECT_EQ(error, usbdev::adapter::Mapped(init));
        EXPECT_TRUE(devices.empty());
        return;
    }
    EXPECT_STRNE(usbdev::ErrorText(error), "USB error");
    libusb_device** list = nullptr;
    // The count is signed because libusb returns a negative error code through it, so it is
    // checked before the cast to size_t. The sizes must then match before the loop indexes both
    // lists with the same i.
    ssize_t n = libusb_get_device_list(context, &list);
    ASSERT_GE(n, 0);
    ASSERT_EQ(devices.size(), static_cast<size_t>(n));
    for (ssize_t i = 0; i < n; ++i) {
        const auto& d = devices[static_cast<size_t>(i)];
        SCOPED_TRACE(usbdev::Describe(d));
        libusb_device_descriptor dd{};
        ASSERT_EQ(libusb_get_device_descriptor(list[i], &dd), LIBUSB_SUCCESS);
        EXPECT_EQ(d.bus, libusb_get_bus_number(list[i]));
        EXPECT_GT(d.bus, 0);
        EXPECT_EQ(d.address, libusb_get_device_address(list[i]));
        EXPECT_EQ(d.vendor, dd.idVendor);
        EXPECT_EQ(d.product, dd.idProduct);
    }
    // The 1 also drops the reference the list holds on each device. This has to come before
    // libusb_exit, which ends the context the devices belong to.
    libusb_free_device_list(list, 1);
    libusb_exit(context);
}

// Ports are joined with dots in the order of the vector, and each id is printed as four lower-case
// hex digits with leading zeros: 0x0A12 gives 0a12 and 0x0001 gives 0001.
TEST(UsbLibusb, DescribeNamesBusPortAndIds) {
    usbdev::DeviceInfo info;
    info.bus = 3;
    info.ports = {1, 4, 2};
    info.vendor = 0x0A12;
    info.product = 0x0001;
    EXPECT_EQ(usbdev::Describe(info), "bus 3 port 1.4.2 (0a12:0001)");
}

// ---- Configuration descriptors ------------------------------------------------

libusb_endpoint_descriptor Ep(uint8_t address, uint8_t type, uint16_t size) {
    libusb_endpoint_descriptor e{};
    e.bLength = LIBUSB_DT_ENDPOINT_SIZE;
    e.bDescriptorType = LIBUSB_DT_ENDPOINT;
    e.bEndpointAddress = address;
    // The whole attribute byte is passed, not just the transfer type in its low two bits, so kIso
    // can carry its synchronisation bits and a reader has to mask them off to recognise the type.
    e.bmAttributes = type;
    e.wMaxPacketSize = size;
    return e;
}

// One alternate setting of one interface. The row owns its endpoint array, and the descriptor
// built from it only points there.
struct Alt {
    uint8_t number;
    uint8_t setting;
    uint8_t cls, sub, protocol;
    std::vector<libusb_endpoint_descriptor> endpoints;
};

// A parsed configuration built from rows, kept alive with its arrays.
class Config {
public:
    // Builds the nested libusb structures from the inside out, since each level holds a raw
    // pointer to the one below. A pointer is taken only once the vector it points into has stopped
    // growing: endpoints from the finished rows, settings in the second loop, interfaces after it.
    // Merging the loops so that list.data() is taken while settings are still being added would
    // leave pointers to freed memory.
    explicit Config(std::vector<std::vector<Alt>> interfaces) : alts_(std::move(interfaces)) {
        for (auto& list : alts_) {
            descriptors_.emplace_back();
            for (auto& a : list) {
                libusb_interface_descriptor d{};
                d.bInterfaceNumber = a.number;
                d.bAlternateSetting = a.setting;
                d.bInterfaceClass = a.cls;
                d.bInterfaceSubClass = a.sub;
                d.bInterfaceProtocol = a.protocol;
                d.bNumEndpoints = static_cast<uint8_t>(a.endpoints.size());
                d.endpoint = a.endpoints.data();
                descriptors_.back().push_back(d);
            }
        }
        for (auto& list : descriptors_) {
            libusb_interface i{};
            i.altsetting = list.data();
            i.num_altsetting = static_cast<int>(list.size());
            interfaces_.push_back(i);
        }
        config_.bNumInterfaces = static_cast<uint8_t>(interfaces_.size());
        config_.interface = interfaces_.data();
    }
    // The pointer, and every array reached from it, is valid only as long as this object lives.
    const libusb_config_descriptor* get() const { return &config_; }

private:
    // These vectors are the storage behind the pointers in config_ and must not change after
    // construction. A copy would still point into the original's arrays, which is why the test
    // rows share one object through a shared_ptr.
    std::vector<std::vector<Alt>> alts_;
    std::vector<std::vector<libusb_interface_descriptor>> descriptors_;
    std::vector<libusb_interface> interfaces_;
    libusb_config_descriptor config_{};
};

constexpr uint8_t kInt = LIBUSB_TRANSFER_TYPE_INTERRUPT;
constexpr uint8_t kBulk = LIBUSB_TRANSFER_TYPE_BULK;
constexpr uint8_t kIso = LIBUSB_TRANSFER_TYPE_ISOCHRONOUS | 0x04;  // asynchronous iso

// Builds interface 1 with settings 0 to 5, each with one isochronous IN and one OUT endpoint.
// Element a of each array is the packet size of setting a, so {0, 9, 17, ...} gives setting 1
// packets of 9 bytes.
std::vector<Alt> ScoAlternates(uint8_t in, uint8_t out, std::array<uint16_t, 6> inSizes,
                               std::array<uint16_t, 6> outSizes) {
    std::vector<Alt> alts;
    for (uint8_t a = 0; a < 6; ++a) {
        alts.push_back({1, a, 0xE0, 0x01, 0x01, {Ep(in, kIso, inSizes[a]), Ep(out, kIso, outSizes[a])}});
    }
    return alts;
}

// Flattens the endpoints into one line, so that a single comparison covers them all and a failure
// prints both sides in full. A field added to Endpoints is compared only once it is added here
// too.
std::string Text(const Endpoints& e) {
    std::string s = "event " + std::to_string(e.eventIn) + "/" + std::to_string(e.eventMax) + " aclIn " +
                    std::to_string(e.aclIn) + "/" + std::to_string(e.aclInMax) + " aclOut " +
                    std::to_string(e.aclOut) + " sco " + std::to_string(e.scoIn) + "/" + std::to_string(e.scoOut) +
                    " in";
    for (auto v : e.scoPacket) s += " " + std::to_string(v);
    s += " out";
    for (auto v : e.scoOutPacket) s += " " + std::to_string(v);
    return s;
}

TEST(UsbLibusb, ConfigurationGivesTheClassAndTheEndpoints) {
    const Endpoints defaults;
    struct Row {
        const char* what;
        uint8_t deviceClass[3];
        std::shared_ptr<Config> config;  // null: none could be read
        bool bluetooth;
        Endpoints endpoints;
    };
    // Every address and size set here differs from those in the typical configuration, so this row
    // shows that the values are read from the descriptors and not left at their defaults.
    Endpoints other = defaults;
    other.eventIn = 0x84;
    other.eventMax = 64;
    other.aclIn = 0x86;
    other.aclInMax = 512;
    other.aclOut = 0x05;
    other.scoIn = 0x87;
    other.scoOut = 0x06;
    other.scoPacket = {0, 9, 17, 25, 33, 49};   // the high-bandwidth bits of 0x0811 are not the size
    other.scoOutPacket = {0, 8, 16, 24, 32, 48};
    // Only the SCO sizes are set: the other values of the typical configuration are expected to
    // equal the defaults.
    Endpoints typical = defaults;
    typical.scoPacket = {0, 9, 17, 25, 33, 63};
    typical.scoOutPacket = {0, 9, 17, 25, 33, 63};
    const std::vector<Alt> hci{{0, 0, 0xE0, 0x01, 0x01, {Ep(0x81, kInt, 16), Ep(0x82, kBulk, 64), Ep(0x02, kBulk, 64)}}};
    // The packet size is the low 11 bits of the field: 0x0811 & 0x07FF = 0x011 = 17, the third
    // value expected in other.scoPacket.
    std::vector<Alt> otherSco = ScoAlternates(0x87, 0x06, {0, 9, 0x0811, 25, 33, 49}, {0, 8, 16, 24, 32, 48});
    std::vector<Alt> typicalSco = ScoAlternates(0x83, 0x03, {0, 9, 17, 25, 33, 63}, {0, 9, 17, 25, 33, 63});
    // Settings past 5 and endpoints of interface 0 past setting 0 are not ours.
    typicalSco.push_back({1, 6, 0xE0, 0x01, 0x01, {Ep(0x83, kIso, 200), Ep(0x03, kIso, 200)}});
    std::vector<Alt> hciWithAlternate = hci;
    // This setting comes after setting 0, so a reader that let the last endpoint found win would
    // report event 143/1 instead of 129/16 in the compared text.
    hciWithAlternate.push_back({0, 1, 0xE0, 0x01, 0x01, {Ep(0x8F, kInt, 1), Ep(0x8E, kBulk, 8), Ep(0x0E, kBulk, 8)}});
    const Row rows[] = {
        {"class on the device", {0xE0, 0x01, 0x01}, std::make_shared<Config>(std::vector{hciWithAlternate, typicalSco}),
         true, typical},
        {"class on the interface, other endpoints",
         {0xEF, 0x02, 0x01},
         std::make_shared<Config>(std::vector<std::vector<Alt>>{
             {{0, 0, 0xE0, 0x01, 0x01, {Ep(0x84, kInt, 64), Ep(0x86, kBulk, 512), Ep(0x05, kBulk, 512)}}}, otherSco}),
         true, other},
        {"not a controller",
         {0x00, 0x00, 0x00},
         std::make_shared<Config>(std::vector<std::vector<Alt>>{{{0, 0, 0x08, 0x06, 0x50, {Ep(0x82, kBulk, 64)}}}}),
         false, [&] {
             // The endpoints are collected whatever the class is: the bulk IN endpoint of this
             // interface is still reported, the rest stay at their defaults, and only the
             // bluetooth flag says that the device is not a controller.
             Endpoints e = defaults;
             e.aclIn = 0x82;
             return e;
         }()},
        {"no configuration", {0xE0, 0x01, 0x01}, nullptr, true, defaults},
        {"no configuration, other class", {0xFF, 0x01, 0x01}, nullptr, false, defaults},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        libusb_device_descriptor dd{};
        dd.bDeviceClass = row.deviceClass[0];
        dd.bDeviceSubClass = row.deviceClass[1];
        dd.bDeviceProtocol = row.deviceClass[2];
        usbdev::DeviceInfo info;
        // With a null configuration the device class alone decides: E0/01/01 is a controller,
        // FF/01/01 is not. In the second row the device class is EF/02/01, so there the flag can
        // only come from the class of the interface.
        usbdev::adapter::ReadConfiguration(dd, row.config ? row.config->get() : nullptr, info);
        EXPECT_EQ(info.bluetooth, row.bluetooth);
        EXPECT_EQ(Text(info.endpoints), Text(row.endpoints));
    }
}

// ---- Isochronous packets ---------------------------------------------------------

TEST(UsbLibusb, IsochronousPacketsJoinThoseThatCompletedInOrder) {
    constexpr auto kOk = TransferStatus::kCompleted;
    constexpr auto kErr = TransferStatus::kError;
    struct Row {
        const char* what;
        size_t size;  // of the data; 0: the packets' lengths added
        std::vector<IsoPacket> packets;
        Bytes expected;  // data[i] is i + 1
    } rows[] = {
        {"whole packets", 0, {{3, 3, kOk}, {3, 3, kOk}}, {1, 2, 3, 4, 5, 6}},
        {"short packet between", 0, {{4, 4, kOk}, {4, 1, kOk}, {4, 4, kOk}}, {1, 2, 3, 4, 5, 9, 10, 11, 12}},
        {"failed packet", 0, {{4, 4, kErr}, {4, 2, kOk}, {4, 4, TransferStatus::kOverflow}}, {5, 6}},
        {"empty packets", 0, {{4, 0, kOk}, {4, 2, kOk}, {4, 0, kOk}}, {5, 6}},
        {"actual beyond the length", 0, {{2, 5, kOk}, {2, 2, kOk}}, {1, 2, 3, 4}},
        {"packets beyond the data", 5, {{4, 4, kOk}, {4, 4, kOk}, {4, 4, kOk}}, {1, 2, 3, 4, 5}},
        {"no packets", 4, {}, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        size_t size = row.size;
        if (size == 0) {
            for (const auto& p : row.packets) size += p.length;
        }
        Bytes data(size);
        // Each byte names its own position, so an expected list shows exactly which offsets were
        // kept. The sizes here stay at 12 or below, so no value repeats.
        for (size_t i = 0; i < size; ++i) data[i] = static_cast<uint8_t>(i + 1);
        // The join works in place, moving the kept bytes to the front and returning their number.
        // A packet starts at the sum of the lengths before it, not of the actual counts: in the
        // short packet row the starts are 0, 4 and 8, so bytes 1 to 4, then 5, then 9 to 12 are
        // kept. With 5 bytes of data and packets of 4, the second packet gives its one remaining
        // byte and the third gives nothing.
        uint32_t n = usbdev::JoinIsoPackets(data, row.packets);
        ASSERT_EQ(n, row.expected.size());
        EXPECT_EQ(Bytes(data.begin(), data.begin() + n), row.expected);
    }
}

// ---- Transfers filled and completed ------------------------------------------------

void LIBUSB_CALL NoCallback(libusb_transfer*) {}

// Owns a libusb transfer with room for the given number of packet descriptors, and frees it also
// when a failed ASSERT leaves the test early.
struct LibusbTransfer {
    explicit LibusbTransfer(int packets) : lt(libusb_alloc_transfer(packets)) {}
    ~LibusbTransfer() { libusb_free_transfer(lt); }
    libusb_transfer* lt;
};

TEST(UsbLibusb, TransfersAreFilledAsLibusbWantsThem) {
    struct Row {
        const char* what;
        Transfer transfer;
        int error;
        uint8_t type;
        uint8_t endpoint;
        int length;
        unsigned timeout;
        Bytes setup;  // control: the 8 setup bytes
        bool ownBuffer;  // control: the buffer given, not the data
    };
    auto make = [](TransferType type, uint8_t endpoint, size_t size) {
        Transfer t;
        t.type = type;
        t.endpoint = endpoint;
        t.data.resize(size);
        for (size_t i = 0; i < size; ++i) t.data[i] = static_cast<uint8_t>(i + 0x10);
        return t;
    };
    // The setup bytes are little-endian: value 0x1234 becomes 34 12, index 1 becomes 01 00 and the
    // data length 3 becomes 03 00. The request is left at its default, which gives the 00 in
    // second place.
    Transfer commandOut = make(TransferType::kControl, 0, 3);
    commandOut.requestType = 0x20;
    commandOut.value = 0x1234;
    commandOut.index = 0x0001;
    Transfer vendorIn = make(TransferType::kControl, 0, 10);
    vendorIn.requestType = 0xC0;
    vendorIn.request = 0x05;
    // The length field of a setup packet has 16 bits, so one byte more than it can express has to
    // be refused, not truncated.
    Transfer tooLong = make(TransferType::kControl, 0, usbdev::kMaxControlData + 1);
    Transfer iso = make(TransferType::kIsochronous, 0x83, 3 * 17);
    iso.isoPackets.assign(3, IsoPacket{17, 0, TransferStatus::kCompleted});
    // Two packets of 17 need 34 bytes but the data has 20, so libusb would run past the buffer.
    // The OUT transfer below is the matching good case: 9 + 9 + 2 = 20.
    Transfer isoTooLong = make(TransferType::kIsochronous, 0x83, 20);
    isoTooLong.isoPackets.assign(2, IsoPacket{17, 0, TransferStatus::kCompleted});
    Transfer isoOut = make(TransferType::kIsochronous, 0x03, 20);
    isoOut.isoPackets = {{9, 0, TransferStatus::kCompleted}, {9, 0, TransferStatus::kCompleted}, {2, 0, TransferStatus::kCompleted}};
    // The timeouts follow the kind of transfer. Control and bulk OUT transfers get 5000 ms, while
    // interrupt IN, bulk IN and isochronous transfers get 0, which libusb takes as no limit, so a
    // read can wait for data as long as it must.
    Row rows[] = {
        {"command", commandOut, usbdev::kOk, LIBUSB_TRANSFER_TYPE_CONTROL, 0, 8 + 3, 5000,
         {0x20, 0x00, 0x34, 0x12, 0x01, 0x00, 0x03, 0x00}, true},
        {"control IN", vendorIn, usbdev::kOk, LIBUSB_TRANSFER_TYPE_CONTROL, 0, 8 + 10, 5000,
         {0xC0, 0x05, 0x00, 0x00, 0x00, 0x00, 0x0A, 0x00}, true},
        {"control over 0xFFFF", tooLong, usbdev::kErrInvalidParam, 0, 0, 0, 0, {}, false},
        {"interrupt IN", make(TransferType::kInterrupt, 0x81, 16), usbdev::kOk, LIBUSB_TRANSFER_TYPE_INTERRUPT, 0x81, 16,
         0, {}, false},
        {"bulk IN", make(TransferType::kBulk, 0x82, 4096), usbdev::kOk, LIBUSB_TRANSFER_TYPE_BULK, 0x82, 4096, 0, {},
         false},
        {"bulk OUT", make(TransferType::kBulk, 0x02, 27), usbdev::kOk, LIBUSB_TRANSFER_TYPE_BULK, 0x02, 27, 5000, {},
         false},
        {"isochronous IN", iso, usbdev::kOk, LIBUSB_TRANSFER_TYPE_ISOCHRONOUS, 0x83, 51, 0, {}, false},
        {"isochronous OUT", isoOut, usbdev::kOk, LIBUSB_TRANSFER_TYPE_ISOCHRONOUS, 0x03, 20, 0, {}, false},
        {"isochronous packets past the data", isoTooLong, usbdev::kErrInvalidParam, 0, 0, 0, 0, {}, false},
    };
    int user = 0;
    for (Row& row : rows) {
        SCOPED_TRACE(row.what);
        Transfer& t = row.transfer;
        // libusb keeps the packet descriptors in the same allocation as the transfer, so the count
        // has to be known here; filling in more packets than were allocated would write past its
        // end.
        LibusbTransfer holder(static_cast<int>(t.isoPackets.size()));
        libusb_transfer* lt = holder.lt;
        std::vector<uint8_t> buffer;
        int error = usbdev::adapter::FillTransfer(lt, nullptr, t, buffer, &NoCallback, &user);
        ASSERT_EQ(error, row.error);
        // libusb_alloc_transfer returns a zeroed transfer, so pointers that are still null show
        // that the refusal came before anything was filled in.
        if (error != usbdev::kOk) {
            EXPECT_EQ(lt->buffer, nullptr);  // untouched
            EXPECT_EQ(lt->callback, nullptr);
            continue;
        }
        EXPECT_EQ(lt->type, row.type);
        EXPECT_EQ(lt->endpoint, row.endpoint);
        EXPECT_EQ(lt->length, row.length);
        EXPECT_EQ(lt->timeout, row.timeout);
        EXPECT_EQ(lt->callback, &NoCallback);
        EXPECT_EQ(lt->user_data, &user);
        if (row.ownBuffer) {
            ASSERT_EQ(lt->buffer, buffer.data());
            ASSERT_EQ(buffer.size(), static_cast<size_t>(row.length));
            EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 8), row.setup);
            // Bit 7 of the request type gives the direction. When it is clear the host sends, so
            // the payload must follow the 8 setup bytes; for IN only the room for the answer is
            // reserved.
            if ((t.requestType & 0x80) == 0) {
                EXPECT_EQ(Bytes(buffer.begin() + 8, buffer.end()), t.data);
            }
        } else {
            // Without a setup packet nothing is copied: libusb works directly on the transfer's
            // own vector, which must not be resized or freed until the transfer completes.
            EXPECT_EQ(lt->buffer, t.data.data());
        }
        EXPECT_EQ(lt->num_iso_packets, static_cast<int>(t.isoPackets.size()));
        for (size_t i = 0; i < t.isoPackets.size(); ++i) {
            EXPECT_EQ(lt->iso_packet_desc[i].length, t.isoPackets[i].length) << i;
        }
    }
}

TEST(UsbLibusb, CompletedTransfersGiveTheirStatusCountAndData) {
    struct StatusRow {
        int libusb;
        TransferStatus ours;
    } statuses[] = {{LIBUSB_TRANSFER_COMPLETED, TransferStatus::kCompleted},
                    {LIBUSB_TRANSFER_ERROR, TransferStatus::kError},
                    {LIBUSB_TRANSFER_TIMED_OUT, TransferStatus::kTimedOut},
                    {LIBUSB_TRANSFER_CANCELLED, TransferStatus::kCancelled},
                    {LIBUSB_TRANSFER_STALL, TransferStatus::kStall},
                    {LIBUSB_TRANSFER_NO_DEVICE, TransferStatus::kNoDevice},
                    {LIBUSB_TRANSFER_OVERFLOW, TransferStatus::kOverflow}};
    for (const StatusRow& row : statuses) {
        SCOPED_TRACE(row.libusb);
        LibusbTransfer holder(0);
        holder.lt->status = static_cast<libusb_transfer_status>(row.libusb);
        // One more than the 4 bytes of data below, so each status row also checks that the count
        // is cut, including the rows where the transfer failed.
        holder.lt->actual_length = 5;
        Transfer t;
        t.type = TransferType::kBulk;
        t.endpoint = 0x82;
        t.data.resize(4);
        usbdev::adapter::CollectResult(*holder.lt, {}, t);
        EXPECT_EQ(t.status, row.ours);
        EXPECT_EQ(t.actual, 4u);  // never past the data
    }

    // A control IN transfer's data comes back from the setup buffer.
    {
        LibusbTransfer holder(0);
        Transfer t;
        t.type = TransferType::kControl;
        t.requestType = 0xC0;
        t.data.assign(6, 0);
        // Eight setup bytes, then six of data. The actual length of 4 does not count the setup, so
        // bytes 8 to 11 (a to d) are copied back and the last two bytes of t.data stay 0.
        std::vector<uint8_t> buffer{0xC0, 0, 0, 0, 0, 0, 6, 0, 'a', 'b', 'c', 'd', 'e', 'f'};
        holder.lt->status = LIBUSB_TRANSFER_COMPLETED;
        holder.lt->actual_length = 4;
        usbdev::adapter::CollectResult(*holder.lt, buffer, t);
        EXPECT_EQ(t.actual, 4u);
        EXPECT_EQ(t.data, (Bytes{'a', 'b', 'c', 'd', 0, 0}));
        // OUT: the data stays what was sent.
        t.requestType = 0x20;
        // The buffer still holds the letters of the IN case, so a copy back made for an OUT
        // transfer would show up as a, b, c here.
        t.data = {3, 0x0C, 0};
        holder.lt->actual_length = 3;
        usbdev::adapter::CollectResult(*holder.lt, buffer, t);
        EXPECT_EQ(t.actual, 3u);
        EXPECT_EQ(t.data, (Bytes{3, 0x0C, 0}));
    }

    // Each isochronous packet keeps its own count (cut to its length) and status.
    {
        LibusbTransfer holder(3);
        // Allocation only reserves room for the descriptors; the number in use is a separate field
        // that has to be set by hand.
        holder.lt->num_iso_packets = 3;
        holder.lt->status = LIBUSB_TRANSFER_COMPLETED;
        // The second packet fails after 4 bytes and the third claims 12 in a packet of 9, although
        // the transfer as a whole reports that it completed.
        const unsigned actual[] = {9, 4, 12};
        const libusb_transfer_status status[] = {LIBUSB_TRANSFER_COMPLETED, LIBUSB_TRANSFER_ERROR,
                                                 LIBUSB_TRANSFER_COMPLETED};
        for (int i = 0; i < 3; ++i) {
            holder.lt->iso_packet_desc[i].length = 9;
            holder.lt->iso_packet_desc[i].actual_length = actual[i];
            holder.lt->iso_packet_desc[i].status = status[i];
        }
        Transfer t;
        t.type = TransferType::kIsochronous;
        t.endpoint = 0x83;
        t.data.resize(27);
        t.isoPackets.assign(3, IsoPacket{9, 0, TransferStatus::kCompleted});
        usbdev::adapter::CollectResult(*holder.lt, {}, t);
        EXPECT_EQ(t.status, TransferStatus::kCompleted);
        EXPECT_EQ(t.isoPackets[0].actual, 9u);
        EXPECT_EQ(t.isoPackets[1].status, TransferStatus::kError);
        EXPECT_EQ(t.isoPackets[2].actual, 9u);
        // Only completed packets count, each cut to its length: 9 from the first, none of the
        // failed packet's 4, and 9 of the third's 12, which makes 18.
        EXPECT_EQ(t.actual, 18u);
    }
}

}  // namespace
