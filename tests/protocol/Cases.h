#pragma once
// Shared bits of the protocol test tables: byte texts printed readably in failure output.
#include <gtest/gtest.h>
#include <ostream>
#include <string>

inline std::string Visible(const std::string& s) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            out += static_cast<char>(c);
        } else {
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out + "\"";
}

// gtest names a case after its name field; names may hold only letters, digits and "_".
template <class Case> std::string CaseName(const testing::TestParamInfo<Case>& info) {
    return info.param.name;
}
