// The optional connection parameters a test function hands to GattConnect.
#pragma once

// Five ints in this order. The address types use their low octet; the three
// values their low 16 bits, passed unchanged to the stack's LE connect
// request as its fourth, fifth and sixth arguments. Without the record the
// context's peer and own address types and 50, 70, 0 are used.
struct LeConnectParameters {
    int peerAddressType;
    int ownAddressType;
    int value1;
    int value2;
    int value3;
};
