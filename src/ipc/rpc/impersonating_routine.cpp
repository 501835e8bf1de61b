#include "ipc/rpc/impersonating_routine.h"

#include <utility>

#include <corvalux/core/security/scoped_context.h>

namespace Core {
namespace {

class ImpersonatingRoutine final : public Routine {
public:
    ImpersonatingRoutine(std::unique_ptr<Routine> inner, Security::Token token)
        : inner_(std::move(inner)), token_(std::move(token)) {}

    Common::Error Run() override {
        const Security::ScopedContext asCaller(Common::Here(), token_);
        return inner_->Run();
    }

    Common::Error SetRole(Role* role) override { return inner_->SetRole(role); }

private:
    const std::unique_ptr<Routine> inner_;
    const Security::Token token_;
};

}  // namespace

std::unique_ptr<Routine> MakeImpersonatingRoutine(std::unique_ptr<Routine> routine, const Security::Token& token) {
    return std::make_unique<ImpersonatingRoutine>(std::move(routine), token);
}

}  // namespace Core
