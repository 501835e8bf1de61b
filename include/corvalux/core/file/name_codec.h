#pragma once

#include <string>

// The file layer speaks UTF-16; the system stores names as bytes in the process's character set. A byte b that the
// character set cannot decode travels as the code unit 0xF800 + b (U+F880 to U+F8FF), and so do the bytes that
// encode one of those very characters. Every native name therefore comes back unchanged. Any thread may call.

/// The UTF-16 form of a native name.
std::u16string NativeToUnicode(const char* name);

/// The native form of a name; empty if it holds an unpaired surrogate or a character that the set cannot encode.
std::string UnicodeToNative(const char16_t* name);
