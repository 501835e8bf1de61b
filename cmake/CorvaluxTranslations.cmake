# Packs locale/*.po into an archive, and puts that into libcorvalux.so as a section which is never loaded.

# In the order of the archive's entry "locales". English is built in.
set(locales bn bg cs da de es fr ko id it hi hu ms nl ja nb pl pt pt_BR ru fi sr sv th tr vi zh zh_TW)
list(TRANSFORM locales REPLACE ".+" "${PROJECT_SOURCE_DIR}/locale/\\0.po" OUTPUT_VARIABLE po_files)

set(archive ${PROJECT_BINARY_DIR}/translations.zip)
add_custom_command(OUTPUT ${archive}
    COMMAND catalog_compiler ${archive} ${po_files}
    DEPENDS catalog_compiler ${po_files}
    COMMENT "Checking and packing the translations"
    VERBATIM)
add_custom_target(translations DEPENDS ${archive})

add_dependencies(corvalux translations)
set_property(TARGET corvalux APPEND PROPERTY LINK_DEPENDS ${archive})
add_custom_command(TARGET corvalux POST_BUILD
    COMMAND ${CMAKE_OBJCOPY} --add-section .zip=${archive} $<TARGET_FILE:corvalux>
    VERBATIM)
