/*
 * Lets OpenSSL read an ri_file through a BIO with its own method table. The constructor stores the
 * file's pointer in the BIO, and the callbacks fetch it again through FileOf; nothing here closes
 * the file.
 */
#include "core/tls/file_bio.h"

#include <string_view>

namespace Network {
namespace {

ri_file& FileOf(BIO* bio) {
    return *static_cast<ri_file*>(BIO_get_data(bio));
}

int Read(BIO* bio, char* buffer, int size) {
    std::size_t count = 0;
    if (size > 0) {
        FileOf(bio).Read(buffer, static_cast<std::size_t>(size), &count);
    }
    return static_cast<int>(count);
}

int ReadLine(BIO* bio, char* buffer, int size) {
    if (size <= 0) {
        return 0;
    }
    const std::string_view read(buffer, static_cast<std::size_t>(Read(bio, buffer, size - 1)));
    const std::size_t newline = read.find('\n');
    const std::size_t length = newline == std::string_view::npos ? read.size() : newline + 1;
    // The block was read past the line's end, so the file steps back for the next call. With
    // "ab\ncd" read, length is 3 and the file moves by -2.
    if (length < read.size()) {
        FileOf(bio).Move(-static_cast<std::int64_t>(read.size() - length));
    }
    buffer[length] = '\0';
    return static_cast<int>(length);
}

long Control(BIO* bio, int command, long argument, void*) {
    switch (command) {
    case BIO_C_FILE_SEEK:
        return FileOf(bio).SetPosition(argument);
    case BIO_C_FILE_TELL:
        return FileOf(bio).Move(0);
    default:
        return -1;
    }
}

BIO_METHOD* CreateMethod() {
    BIO_METHOD* method = BIO_meth_new(BIO_TYPE_FILE, "ri_file");
    if (method) {
        BIO_meth_set_read(method, Read);
        BIO_meth_set_gets(method, ReadLine);
        BIO_meth_set_ctrl(method, Control);
    }
    return method;
}

}  // namespace

// method_ must stay declared before bio_: it is made first and freed last, and the BIO uses it
// until then.
FileBio::FileBio(ri_file* file) : method_(CreateMethod()), bio_(method_ ? BIO_new(method_.get()) : nullptr) {
    if (bio_) {
        BIO_set_data(bio_.get(), file);
        // OpenSSL refuses to read from a BIO that is not marked as initialised.
        BIO_set_init(bio_.get(), 1);
    }
}

}  // namespace Network
