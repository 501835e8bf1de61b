/*
 * Runs a TLS session whose encrypted bytes pass through a BIO that calls back into this object.
 * Start builds the state and the BIO. After that, Handshake, Read and Write each call Prepare, let
 * OpenSSL reach the socket through ReadRecords and WriteRecord, and ask Explain for the cause if
 * it stops. The callbacks keep the socket's error in socketFailure_, which holds for one such
 * round until Prepare resets it.
 */
#include "ipc/transport/tls_stream.h"

#include <algorithm>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>

#include <corvalux/core/catalog/errors.h>

#include "core/tls/peer_verifier.h"
#include "ipc/transport/reports.h"
#include "ipc/transport/socket_error.h"

namespace Corvalux::Libevent {

namespace {

constexpr std::size_t kRecordSize = SSL3_RT_MAX_PLAIN_LENGTH;

// Several records to a system call, and yet too small a block for malloc to return to the system when it is freed.
constexpr std::size_t kReadAheadSize = 56 * 1024;

TlsStream& StreamOf(BIO* bio) {
    return *static_cast<TlsStream*>(BIO_get_data(bio));
}

}  // namespace

TlsStream::~TlsStream() {
    Prepare();
    // If OpenSSL tries to read while the state is released, ReadRecords now answers "retry"
    // without a system call. Writes still reach the socket.
    socketIsEmpty_ = true;
    SslContext::ReleaseState(ssl_);
    // The BIO points to this table, so the table goes only after the state that holds the BIO has
    // been released.
    BIO_meth_free(bioMethod_);
    ERR_clear_error();
}

Common::Error TlsStream::Start(Role role) {
    if (const Common::Error cause = context_.GetState(ssl_)) {
        Common::Error error = Errors::CreateSslStateForBufferFailed(Common::Here("Activate")).WithCause(cause);
        TraceFailure(error);
        return error;
    }
    BIO* const bio = CreateBio();
    if (bio == nullptr) {
        return Errors::CreateSslSocketFailed(Common::Here("Activate"));
    }
    // One BIO serves both directions, and the TLS state takes over its single reference.
    SSL_set_bio(ssl_, bio, bio);

    // An idle connection holds no record buffers.
    SSL_set_mode(ssl_, SSL_MODE_RELEASE_BUFFERS | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    // One system call may now fetch several records. Those not yet asked for wait inside OpenSSL,
    // where polling the socket cannot show them, hence holdsInput_.
    SSL_set_read_ahead(ssl_, 1);
    SSL_set_default_read_buffer_len(ssl_, kReadAheadSize);
    // Without a second handshake, a read never waits for the socket to be writable, nor a write for it to be readable.
    SSL_set_options(ssl_, SSL_OP_NO_RENEGOTIATION);
    if (role == Role::Client) {
        SSL_set_connect_state(ssl_);
    } else {
        SSL_set_accept_state(ssl_);
    }
    return Common::Success;
}

BIO* TlsStream::CreateBio() {
    bioMethod_ = BIO_meth_new(BIO_TYPE_SOURCE_SINK, "corvalux");
    if (bioMethod_ == nullptr) {
        return nullptr;
    }
    BIO_meth_set_read_ex(bioMethod_, [](BIO* bio, char* into, std::size_t size, std::size_t* read) {
        return StreamOf(bio).ReadRecords(bio, into, size, read);
    });
    BIO_meth_set_write_ex(bioMethod_, [](BIO* bio, const char* from, std::size_t size, std::size_t* written) {
        return StreamOf(bio).WriteRecord(bio, from, size, written);
    });
    // OpenSSL flushes during the handshake and takes 0 for a failure. There is nothing to flush,
    // as WriteRecord passes bytes straight on.
    BIO_meth_set_ctrl(bioMethod_, [](BIO*, int command, long, void*) { return command == BIO_CTRL_FLUSH ? 1L : 0L; });

    BIO* const bio = BIO_new(bioMethod_);
    if (bio != nullptr) {
        BIO_set_data(bio, this);
    }
    return bio;
}

int TlsStream::ReadRecords(BIO* bio, char* into, std::size_t size, std::size_t* read) {
    BIO_clear_retry_flags(bio);
    *read = 0;
    if (!socketIsEmpty_) {
        const iovec piece{into, size};
        Transfer transfer = tcp_.Read({&piece, 1});
        *read = transfer.bytes;
        // If 57344 bytes were asked for and 5000 came, the next call in this round skips the
        // socket. A failure also comes up short, so no later read in the round overwrites it.
        socketIsEmpty_ = transfer.bytes < size;
        socketFailure_ = std::move(transfer.error);
    }
    // The retry flag makes OpenSSL report SSL_ERROR_WANT_READ even if the peer has gone, and
    // Explain then returns the kept error.
    if (*read == 0) {
        BIO_set_retry_read(bio);
    }
    return *read != 0;
}

int TlsStream::WriteRecord(BIO* bio, const char* from, std::size_t size, std::size_t* written) {
    BIO_clear_retry_flags(bio);
    const iovec piece{const_cast<char*>(from), size};
    Transfer transfer = moreToWrite_ ? tcp_.WritePart({&piece, 1}) : tcp_.Write({&piece, 1});
    *written = transfer.bytes;
    socketFailure_ = std::move(transfer.error);
    if (*written == 0) {
        BIO_set_retry_write(bio);
    }
    return *written != 0;
}

void TlsStream::Prepare() {
    // The queue belongs to the thread, and a handler that ran on it may have left something there. Emptying a queue
    // that is empty costs far more than looking.
    if (ERR_peek_error() != 0) {
        ERR_clear_error();
    }
    socketFailure_ = Common::Success;
    socketIsEmpty_ = false;
    moreToWrite_ = false;
}

Common::Error TlsStream::Explain(int result, const Common::ErrorLocation& location) {
    // SSL_get_error looks at the thread's error queue as well as at the result, so a leftover
    // entry would turn a mere wait into a failure. Prepare must have run before the call that gave
    // `result`.
    switch (SSL_get_error(ssl_, result)) {
    case SSL_ERROR_WANT_READ:
    case SSL_ERROR_WANT_WRITE:
        return socketFailure_;
    // The peer closed the TLS session in good order, which reads the same as the end of a plain
    // stream.
    case SSL_ERROR_ZERO_RETURN:
        return Errors::PeerDisconnected(location);
    default:
        break;
    }
    const Common::Error error = TakeTlsError(location);
    const Common::Error refusal = PeerVerifier::Refusal(ssl_);
    return refusal ? error.WithCause(refusal) : error;
}

Common::Error TlsStream::Handshake() {
    Prepare();
    const int result = SSL_do_handshake(ssl_);
    // The peer's first message may have been read along with the end of its handshake.
    holdsInput_ = result == 1 && SSL_has_pending(ssl_) != 0;
    return result == 1 ? Common::Success : Explain(result, Common::Here());
}

bool TlsStream::IsEstablished() const {
    return SSL_is_init_finished(ssl_) != 0;
}

bool TlsStream::WantsToWrite() const {
    return SSL_want_write(ssl_);
}

Transfer TlsStream::Read(std::span<const iovec> into) {
    Prepare();
    holdsInput_ = false;
    std::size_t total = 0;
    for (const iovec& piece : into) {
        for (std::size_t filled = 0; filled < piece.iov_len;) {
            std::size_t read = 0;
            // One call gives at most one record's worth, so the loop goes on until `into` is full
            // or OpenSSL stops. If 300 bytes came before the socket ran dry, the result is 300 and
            // no error.
            if (SSL_read_ex(ssl_, static_cast<char*>(piece.iov_base) + filled, piece.iov_len - filled, &read) != 1) {
                return {total, Explain(0, Common::Here())};
            }
            filled += read;
            total += read;
        }
    }
    // Reached only when `into` is full. After an early stop the flag stays false, since whatever
    // OpenSSL still holds needs more bytes from the socket.
    holdsInput_ = SSL_has_pending(ssl_) != 0;
    return {total};
}

Transfer TlsStream::Write(std::span<const iovec> from) {
    Prepare();
    std::size_t total = 0;
    for (const iovec& piece : from) {
        for (std::size_t sent = 0; sent < piece.iov_len;) {
            // Cutting the data into records lets moreToWrite_ be right for each. A single piece of
            // 40000 bytes goes out as 16384, 16384 and 7232, and only the last is sent without
            // MSG_MORE.
            const std::size_t size = std::min(piece.iov_len - sent, kRecordSize);
            moreToWrite_ = sent + size < piece.iov_len || &piece != &from.back();
            std::size_t written = 0;
            // A record that stops partway is not counted in `total`, though OpenSSL keeps the rest
            // of it. The next Write must therefore offer the same bytes again, and no fewer of
            // them.
            if (SSL_write_ex(ssl_, static_cast<const char*>(piece.iov_base) + sent, size, &written) != 1) {
                return {total, Explain(0, Common::Here())};
            }
            sent += written;
            total += written;
        }
    }
    return {total};
}

}  // namespace Corvalux::Libevent
