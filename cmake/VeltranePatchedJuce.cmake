# JUCE, compiled from copies with our small fixes applied. The installed JUCE (Debian's sources)
# stays untouched: at configure time each module we fix is copied whole into the build folder,
# its patches from cmake/patches are applied to the copy, and the module's targets compile the
# copy. A patch that no longer applies (JUCE was updated) stops the configure with a clear message.
#
#   juce_vst3_state_trailer.patch        the VST3 wrapper checks the size of its private state
#                                        block against the state's real length
#   juce_vst3_window_size.patch          the VST3 editor keeps the size of the host's window when a
#                                        host refuses a size, gives part of it or answers later
#   juce_message_thread_idle_wait.patch  the plug-in's Linux message thread sleeps until there is
#                                        work instead of waking every millisecond
#   juce_timer_thread_idle_wait.patch    the timer thread sleeps until the next timer falls due
#                                        (or one is started) instead of waking ten times a second
#   juce_thread_pool_idle_wait.patch     an idle pool thread sleeps until a job comes instead of
#                                        waking twice a second
#   juce_x11_root_events_with_windows.patch
#                                        the X connection hears of other clients' windows moving
#                                        only while a window of ours exists, so that a plug-in
#                                        with no editor open sleeps through the desktop's activity
#   juce_vblank_timer_sleeps_when_idle.patch
#                                        a window's vblank timer sleeps once nothing is left to
#                                        paint instead of waking at the display's rate as long as
#                                        the window exists (a hidden editor's window too)
#   juce_vst3_host_late_restart.patch    (our test host's VST3 hosting) a restart that a plug-in
#                                        asked for from a thread of its own and that is still
#                                        queued when the instance is closed is ignored, instead
#                                        of reaching the closed instance

find_program(VELTRANE_PATCH_PROGRAM patch)
if(NOT VELTRANE_PATCH_PROGRAM)
    message(FATAL_ERROR "The 'patch' program is needed to build JUCE's patched modules (apt-get install patch).")
endif()

set(VELTRANE_PATCHED_JUCE_DIR "${CMAKE_BINARY_DIR}/juce_patched")

# veltrane_patch_juce_module(MODULE <module> TARGETS <target>... PATCHES <file>... [ONLY <regex>])
# veltrane_patch_juce_module(MODULE <module> FROM <juce target> LIBRARIES <target>... PATCHES ...)
# Copies the module that holds the targets' sources, applies the patches (their paths start at
# the modules folder, "a/<module>/..."), and points the targets' sources at the copy (only the
# sources matching ONLY, when given). TARGETS are JUCE's module targets (their interface
# sources); LIBRARIES are our libraries that compile the module themselves, and FROM names the
# module target that says where its sources are. Files whose content did not change keep their
# time stamps, so a new configure rebuilds nothing.
function(veltrane_patch_juce_module)
    cmake_parse_arguments(ARG "" "MODULE;ONLY;FROM" "TARGETS;LIBRARIES;PATCHES" ${ARGN})

    if(ARG_FROM)
        set(first_target ${ARG_FROM})
    else()
        list(GET ARG_TARGETS 0 first_target)
    endif()
    get_target_property(first_sources ${first_target} INTERFACE_SOURCES)
    list(FILTER first_sources INCLUDE REGEX "/${ARG_MODULE}/[^/]+\\.cpp$")
    list(LENGTH first_sources count)
    if(count EQUAL 0)
        message(FATAL_ERROR "Cannot find the sources of JUCE's ${ARG_MODULE} (target ${first_target}) in the "
                            "installed JUCE: the patches in cmake/patches cannot be applied.")
    endif()
    list(GET first_sources 0 first_source)
    get_filename_component(original "${first_source}" DIRECTORY)
    get_filename_component(modules "${original}" DIRECTORY)

    set(stage "${CMAKE_BINARY_DIR}/juce_patched_stage")
    set(copy "${VELTRANE_PATCHED_JUCE_DIR}/${ARG_MODULE}")
    file(REMOVE_RECURSE "${stage}/${ARG_MODULE}")
    file(COPY "${original}" DESTINATION "${stage}")

    set(touched "")
    foreach(patch IN LISTS ARG_PATCHES)
        execute_process(
            COMMAND "${VELTRANE_PATCH_PROGRAM}" --batch --forward --silent --no-backup-if-mismatch --binary
                    -r - -p1 -d "${stage}" -i "${patch}"
            RESULT_VARIABLE result
            OUTPUT_VARIABLE output
            ERROR_VARIABLE output)
        if(NOT result EQUAL 0)
            message(FATAL_ERROR "The patch ${patch} no longer applies to the installed JUCE's ${ARG_MODULE} "
                                "(${original}). JUCE has probably been updated: check whether the fix is "
                                "still needed and renew the patch.\n${output}")
        endif()
        # A JUCE update that changes a patched file runs the configure again.
        file(STRINGS "${patch}" targets REGEX "^\\+\\+\\+ b/")
        foreach(line IN LISTS targets)
            string(REGEX REPLACE "^\\+\\+\\+ b/([^\t\r]*).*$" "\\1" path "${line}")
            list(APPEND touched "${modules}/${path}")
        endforeach()
    endforeach()

    file(GLOB_RECURSE staged RELATIVE "${stage}/${ARG_MODULE}" "${stage}/${ARG_MODULE}/*")
    foreach(file IN LISTS staged)
        get_filename_component(folder "${copy}/${file}" DIRECTORY)
        file(MAKE_DIRECTORY "${folder}")
        file(COPY_FILE "${stage}/${ARG_MODULE}/${file}" "${copy}/${file}" ONLY_IF_DIFFERENT)
    endforeach()
    file(REMOVE_RECURSE "${stage}")

    foreach(target IN LISTS ARG_TARGETS)
        get_target_property(sources ${target} INTERFACE_SOURCES)
        list(TRANSFORM sources REPLACE "^${original}/" "${copy}/")
        if(ARG_ONLY)
            list(FILTER sources INCLUDE REGEX "${ARG_ONLY}")
        endif()
        set_property(TARGET ${target} PROPERTY INTERFACE_SOURCES ${sources})
    endforeach()
    foreach(target IN LISTS ARG_LIBRARIES)
        get_target_property(sources ${target} SOURCES)
        list(TRANSFORM sources REPLACE "^${original}/" "${copy}/")
        set_property(TARGET ${target} PROPERTY SOURCES ${sources})
    endforeach()
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${ARG_PATCHES} ${touched})
endfunction()

set(veltrane_patches "${PROJECT_SOURCE_DIR}/cmake/patches")

# The VST3 target compiles the VST3 client alone (the other formats' sources build to nothing).
veltrane_patch_juce_module(MODULE juce_audio_plugin_client TARGETS juce_audio_plugin_client_VST3
    ONLY "/juce_audio_plugin_client_VST3\\.cpp$"
    PATCHES "${veltrane_patches}/juce_vst3_state_trailer.patch"
            "${veltrane_patches}/juce_vst3_window_size.patch"
            "${veltrane_patches}/juce_message_thread_idle_wait.patch")
veltrane_patch_juce_module(MODULE juce_events TARGETS juce_events
    PATCHES "${veltrane_patches}/juce_timer_thread_idle_wait.patch")
veltrane_patch_juce_module(MODULE juce_core TARGETS juce_core
    PATCHES "${veltrane_patches}/juce_thread_pool_idle_wait.patch")
veltrane_patch_juce_module(MODULE juce_gui_basics TARGETS juce_gui_basics
    PATCHES "${veltrane_patches}/juce_x11_root_events_with_windows.patch"
            "${veltrane_patches}/juce_vblank_timer_sleeps_when_idle.patch")
veltrane_patch_juce_module(MODULE juce_audio_processors FROM juce_audio_processors LIBRARIES veltrane_juce_host
    PATCHES "${veltrane_patches}/juce_vst3_host_late_restart.patch")

# The message thread as the plug-ins compile it, for the tests that run it on its own.
set(VELTRANE_PATCHED_MESSAGE_THREAD "${VELTRANE_PATCHED_JUCE_DIR}/juce_audio_plugin_client/utility/juce_LinuxMessageThread.h"
    CACHE INTERNAL "The patched message thread header")
