#pragma once

namespace Common {

/// Writes two upper-case digits for each byte of an unsigned number, the highest first. Returns where they end.
template <typename Output, typename Number>
Output PutHex(Output out, Number number) {
    for (int shift = 8 * sizeof number - 4; shift >= 0; shift -= 4) {
        *out++ = "0123456789ABCDEF"[(number >> shift) & 0xF];
    }
    return out;
}

}  // namespace Common
