#pragma once

/// Marks a function that a shared library offers. Everything else in it is hidden.
#define CORVALUX_EXPORT __attribute__((visibility("default")))
