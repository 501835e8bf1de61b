# The libraries that are shipped, put together from the folders of src/. The third, corvalux_platform, is a folder.

# libcorvalux_core.a: a host's own copy of the core.
set(core_folders base catalog security file xml serialization registry network tls)
list(TRANSFORM core_folders REPLACE ".+" "$<TARGET_OBJECTS:corvalux_\\0>" OUTPUT_VARIABLE core_objects)
list(TRANSFORM core_folders PREPEND corvalux_ OUTPUT_VARIABLE core_targets)
add_library(corvalux_core STATIC ${core_objects})
add_dependencies(corvalux_core ${core_targets})
set_target_properties(corvalux_core PROPERTIES LINKER_LANGUAGE CXX ARCHIVE_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/lib)
target_compile_features(corvalux_core INTERFACE cxx_std_20)
target_include_directories(corvalux_core INTERFACE $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>)
target_link_libraries(corvalux_core INTERFACE corvalux_platform Boost::headers ICU::uc OpenSSL::SSL Threads::Threads)

# libcorvalux.so: the objects that define the exported functions, and what they need of the other folders.
add_library(corvalux SHARED $<TARGET_OBJECTS:corvalux_api> $<TARGET_OBJECTS:corvalux_message>)
set_target_properties(corvalux PROPERTIES LINKER_LANGUAGE CXX INSTALL_RPATH $ORIGIN)
target_link_libraries(corvalux PRIVATE corvalux_api INTERFACE corvalux_core)
corvalux_shared_library(corvalux ${PROJECT_SOURCE_DIR}/src/ipc/api/exports.map)
add_library(Corvalux::corvalux ALIAS corvalux)
