// The input is an error in its binary form.

#include <algorithm>
#include <string>

#include <corvalux/base/error.h>

#include "fuzz/target.h"

namespace Fuzz {
namespace {

using Common::Error;

// The budget ends with this call, so it covers the reading but not the serialising and describing
// that Run does later.
Error Read(std::string_view input) {
    const MemoryBudget budget(input);
    return Error::Deserialize(Common::AsBytes(input));
}

void CheckSameChain(const Error& a, const Error& b) {
    const auto sameField = [](const Common::ErrorField& x, const Common::ErrorField& y) {
        return x.name == y.name && x.value == y.value;
    };
    const Common::ErrorInfo* x = a.Head();
    const Common::ErrorInfo* y = b.Head();
    // Stops at the end of the shorter chain, so the check after the loop is what catches chains of
    // different length.
    for (; x != nullptr && y != nullptr; x = x->Inner(), y = y->Inner()) {
        FUZZ_CHECK(x->Code() == y->Code() && x->GetText() == y->GetText());
        FUZZ_CHECK(x->Location().id == y->Location().id && x->Location().line == y->Location().line);
        FUZZ_CHECK(x->GetFieldNames() == y->GetFieldNames());
        FUZZ_CHECK(
            std::equal(x->Fields().begin(), x->Fields().end(), y->Fields().begin(), y->Fields().end(), sameField));
    }
    FUZZ_CHECK(x == nullptr && y == nullptr);
}

/// A peer's texts must not forge lines of a log.
void CheckOneLineForEachNode(const Error& error) {
    // Counts the causes below the outermost error, so an error without a cause gives 0.
    std::ptrdiff_t causes = 0;
    for (Error cause = error.Cause(); cause; cause = cause.Cause()) {
        ++causes;
    }
    const std::string lines = Common::Describe(error);
    // The only control characters allowed are the breaks between nodes: two causes, two breaks. A
    // line feed or tab let through from a text would raise the count. Taking the characters as
    // unsigned keeps UTF-8 bytes from 0x80 up out of it.
    FUZZ_CHECK(std::count_if(lines.begin(), lines.end(), [](unsigned char c) { return c < ' '; }) == causes);
}

}  // namespace

void Run(std::string_view input) {
    const Error error = Read(input);
    const bool damaged = Error::IsDamagedRecord(Common::AsBytes(input));
    // Damaged input must not also yield an error object.
    FUZZ_CHECK(!(error && damaged));

    const Common::Bytes written = Error::Serialize(error);
    FUZZ_CHECK(!Error::IsDamagedRecord(written));
    const Error again = Error::Deserialize(written);
    CheckSameChain(error, again);
    // Compared with the first written form and not with the input, which may encode the same error
    // differently.
    FUZZ_CHECK(Error::Serialize(again) == written);
    CheckOneLineForEachNode(error);

    // A node that is shared has to be cloned for this.
    CheckSameChain(error.WithCause(error.Cause()), error);
}

}  // namespace Fuzz
