# find_package(Corvalux) gives the target Corvalux::corvalux, which brings all three libraries.

include(CMakeFindDependencyMacro)
find_dependency(Threads)
find_dependency(OpenSSL 3)
find_dependency(ICU COMPONENTS uc)
find_dependency(Boost)

include(${CMAKE_CURRENT_LIST_DIR}/CorvaluxInstalledTargets.cmake)
