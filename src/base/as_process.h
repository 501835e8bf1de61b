#pragma once

#include <functional>

namespace Common {

/// Runs `work` with the calling thread acting as the process itself, also while it acts as a caller for the moment,
/// and then as the caller again. What the process opens or makes for itself on first use goes through here, so that it
/// neither belongs to, nor is refused to, whichever caller happened to be first. False, and `work` has not run, when
/// the thread could not stop acting as its caller. Should `work` throw, the thread acts as its caller again first.
bool AsProcess(const std::function<void()>& work);

/// How a thread stops acting as a caller. The security layer, which makes threads act as callers, installs it when it
/// is loaded; until then a thread is taken to act as the process.
using AsProcessRunner = bool (*)(const std::function<void()>& work);
void SetAsProcessRunner(AsProcessRunner runner);

}  // namespace Common
