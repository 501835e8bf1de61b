find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(OpenSSL 3 REQUIRED)      # OpenSSL::SSL, OpenSSL::Crypto
find_package(ICU REQUIRED uc)         # ICU::uc
find_package(Boost REQUIRED)          # Boost::headers
pkg_check_modules(Libevent REQUIRED IMPORTED_TARGET libevent_core>=2.1 libevent_pthreads) # PkgConfig::Libevent
pkg_check_modules(JsonCpp REQUIRED IMPORTED_TARGET jsoncpp)                               # PkgConfig::JsonCpp
pkg_check_modules(Libzip REQUIRED IMPORTED_TARGET libzip)                                 # PkgConfig::Libzip
