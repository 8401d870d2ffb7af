# JUCE's VST3 wrapper, compiled from a copy with our small fixes applied. The installed JUCE
# (Debian's sources) stays untouched: at configure time the wrapper is copied into the build
# folder, each patch in cmake/patches is applied to the copy, and the plug-ins compile the copy.
# A patch that no longer applies (JUCE was updated) stops the configure with a clear message.

find_program(VELTRANE_PATCH_PROGRAM patch)
if(NOT VELTRANE_PATCH_PROGRAM)
    message(FATAL_ERROR "The 'patch' program is needed to build the VST3 wrapper (apt-get install patch).")
endif()

get_target_property(veltrane_vst3_client_sources juce_audio_plugin_client_VST3 INTERFACE_SOURCES)
list(FILTER veltrane_vst3_client_sources INCLUDE REGEX "/juce_audio_plugin_client_VST3\\.cpp$")
list(LENGTH veltrane_vst3_client_sources veltrane_count)
if(NOT veltrane_count EQUAL 1)
    message(FATAL_ERROR "Cannot find JUCE's VST3 client source (juce_audio_plugin_client_VST3.cpp) "
                        "in the installed JUCE: the wrapper patches cannot be applied.")
endif()

get_filename_component(veltrane_client_dir "${veltrane_vst3_client_sources}" DIRECTORY)
set(veltrane_patched_dir "${CMAKE_BINARY_DIR}/juce_patched/juce_audio_plugin_client")
set(veltrane_wrapper "${veltrane_client_dir}/VST3/juce_VST3_Wrapper.cpp")
set(veltrane_patches
    "${PROJECT_SOURCE_DIR}/cmake/patches/juce_vst3_state_trailer.patch"
    "${PROJECT_SOURCE_DIR}/cmake/patches/juce_vst3_window_size.patch")

# The copy sits in the same layout as the original, so its relative includes find the originals.
file(REMOVE_RECURSE "${veltrane_patched_dir}")
file(MAKE_DIRECTORY "${veltrane_patched_dir}/VST3")
file(COPY "${veltrane_vst3_client_sources}" DESTINATION "${veltrane_patched_dir}")
file(COPY "${veltrane_client_dir}/utility" DESTINATION "${veltrane_patched_dir}")
file(COPY "${veltrane_wrapper}" DESTINATION "${veltrane_patched_dir}/VST3")

foreach(veltrane_patch IN LISTS veltrane_patches)
    execute_process(
        COMMAND "${VELTRANE_PATCH_PROGRAM}" --batch --forward --silent --no-backup-if-mismatch --binary
                -r - -i "${veltrane_patch}" "${veltrane_patched_dir}/VST3/juce_VST3_Wrapper.cpp"
        RESULT_VARIABLE veltrane_patch_result
        OUTPUT_VARIABLE veltrane_patch_output
        ERROR_VARIABLE veltrane_patch_output)
    if(NOT veltrane_patch_result EQUAL 0)
        message(FATAL_ERROR "The patch ${veltrane_patch} no longer applies to the installed JUCE's "
                            "VST3 wrapper (${veltrane_wrapper}). JUCE has probably been updated: check "
                            "whether the fix is still needed and renew the patch.\n${veltrane_patch_output}")
    endif()
endforeach()

set_property(TARGET juce_audio_plugin_client_VST3 PROPERTY INTERFACE_SOURCES
             "${veltrane_patched_dir}/juce_audio_plugin_client_VST3.cpp")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${veltrane_patches} "${veltrane_wrapper}")
