// CSerialEnum: the numbers of the machine's serial ports ("COM<n>"), found
// once at construction through QueryDosDevice (the COM port map of
// platform/ui), sorted ascending with duplicates kept.
//
// A device name counts when it is longer than three characters and starts
// with "COM"; its number is the decimal conversion of the text after "COM"
// (leading digits; none gives 0, so "COMX" is port 0).
//
// THREAD-SAFETY: immutable after construction.
#pragma once

#include <string>
#include <vector>

class CSerialEnum {
public:
    // Size of the device-name buffer handed to QueryDosDevice.
    static constexpr unsigned kDeviceListSize = 65535;

    CSerialEnum();
    // From a given list of device names instead of QueryDosDevice.
    explicit CSerialEnum(const std::vector<std::string>& deviceNames);
    virtual ~CSerialEnum();

    int GetCount() const;
    // The port number at the index; an index outside the list throws
    // CBadArgumentException("SerialEnum", 62).
    unsigned GetPortNumber(int index) const;

private:
    void Add(const std::vector<std::string>& deviceNames);
    std::vector<unsigned> ports_;
};
