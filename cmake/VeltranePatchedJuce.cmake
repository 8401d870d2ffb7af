# JUCE, compiled from copies with our small fixes applied. The installed JUCE (Debian's sources)
# stays untouched: at configure time each module we fix is copied whole into the build folder,
# its patches from cmake/patches are applied to the copy, and every target compiles and includes
# the copy alone: no translation unit may reach a copied module's original files (the test
# juce_copies_only checks every object's header dependencies). A patch that no longer applies
# (JUCE was updated) stops the configure with a clear message.
#
#   juce_vst3_state_trailer.patch        the VST3 wrapper checks the size of its private state
#                                        block against the state's real length
#   juce_vst3_window_size.patch          the VST3 editor keeps the size of the host's window when a
#                                        host refuses a size, gives part of it or answers later; in
#                                        Ardour, whose window never gets smaller than the view was
#                                        when attached, the view first lowers that minimum to its
#                                        editor's smallest size; a window smaller than the editor
#                                        allows is not taken on before the host's window has had
#                                        room for it (GTK's 1-pixel socket of a window not sized yet)
#   juce_message_thread_idle_wait.patch  the plug-in's Linux message thread sleeps until there is
#                                        work instead of waking every millisecond
#   juce_timer_thread_idle_wait.patch    the timer thread sleeps until the next timer falls due
#                                        (or one is started) instead of waking ten times a second
#   juce_events_statics_never_destroyed.patch
#                                        the timers' lock and the list of objects deleted at
#                                        shutdown are never destroyed: a process that exits with a
#                                        plug-in loaded runs its static destructors while the
#                                        plug-in's timer and message threads still use them
#   juce_thread_pool_idle_wait.patch     an idle pool thread sleeps until a job comes instead of
#                                        waking twice a second
#   juce_core_statics_never_destroyed.patch
#                                        the same for the threads' registry and curl's lock
#                                        (threads start, end and finish transfers meanwhile)
#   juce_x11_root_events_with_windows.patch
#                                        the X connection hears of other clients' windows moving
#                                        only while a window of ours exists, so that a plug-in
#                                        with no editor open sleeps through the desktop's activity
#   juce_vblank_timer_sleeps_when_idle.patch
#                                        a window's vblank timer sleeps once nothing is left to
#                                        paint instead of waking at the display's rate as long as
#                                        the window exists (a hidden editor's window too); the
#                                        image kept after a paint is released by one slow tick
#   juce_x11_keys_to_host.patch        a window embedded in a host's window (an editor) takes the
#                                        keyboard focus on a click only for a component that wants
#                                        it, and passes every key no component used (and its
#                                        release) on to the host's window once: a DAW's space bar
#                                        works with an editor focused; a key the host sent itself
#                                        and a lone modifier key are never passed on
#   juce_x11_errors_stay_on_connection.patch
#                                        X errors of our requests (a window the host has just
#                                        destroyed) are taken on our own X connection and never
#                                        reach the process's X error handler, which in a host is
#                                        the host's (a GTK host ends the process on any error);
#                                        the process-wide handlers are never replaced
#   juce_x11_no_missing_atoms.patch      a window manager's atom that does not exist (a display
#                                        without one) is never used in a request
#   juce_x11_display_loss.patch          when the X server goes away, our connection is neither
#                                        read nor written again and no thread of ours ends the
#                                        process through Xlib's I/O error path: the host decides
#   juce_typeface_glyph_lookup.patch     a typeface finds a character's glyph through an index
#                                        instead of searching every glyph it has loaded, and a
#                                        character the font file lacks (drawn with the missing
#                                        glyph) is loaded without looking through every character
#                                        of the file for kerning pairs
#   juce_vst3_host_late_restart.patch    (our test host's VST3 hosting) a restart that a plug-in
#                                        asked for from a thread of its own and that is still
#                                        queued when the instance is closed is ignored, instead
#                                        of reaching the closed instance
#   juce_processor_latency_atomic.patch  a processor's latency is an atomic value: a plug-in
#                                        reports it on its own message thread while the host
#                                        reads it on the host's thread

find_program(VELTRANE_PATCH_PROGRAM patch)
if(NOT VELTRANE_PATCH_PROGRAM)
    message(FATAL_ERROR "The 'patch' program is needed to build JUCE's patched modules (apt-get install patch).")
endif()

set(VELTRANE_PATCHED_JUCE_DIR "${CMAKE_BINARY_DIR}/juce_patched")

get_target_property(veltrane_juce_modules_dir juce_core INTERFACE_JUCE_MODULE_PATH)
if(NOT veltrane_juce_modules_dir OR NOT IS_DIRECTORY "${veltrane_juce_modules_dir}/juce_core")
    message(FATAL_ERROR "Cannot find the installed JUCE's modules folder: the patches in cmake/patches cannot be applied.")
endif()

# Every target that can compile a JUCE module or pass on its include folders: JUCE's module
# targets and our libraries of JUCE's modules, all made in the top-level folder.
function(_veltrane_juce_targets out)
    get_property(targets DIRECTORY "${PROJECT_SOURCE_DIR}" PROPERTY BUILDSYSTEM_TARGETS)
    set(${out} ${targets} PARENT_SCOPE)
endfunction()

# Replaces a folder by another in the paths (sources, include folders, generator expressions that
# hold paths) of every such target.
function(_veltrane_redirect_juce_paths from to)
    string(REGEX REPLACE "([][+.*()^$?|\\\\])" "\\\\\\1" escaped "${from}")
    _veltrane_juce_targets(targets)
    foreach(target IN LISTS targets)
        get_target_property(type ${target} TYPE)
        set(properties INTERFACE_SOURCES INTERFACE_INCLUDE_DIRECTORIES)
        if(NOT type STREQUAL "INTERFACE_LIBRARY")
            list(APPEND properties SOURCES INCLUDE_DIRECTORIES)
        endif()
        foreach(property IN LISTS properties)
            get_target_property(value ${target} ${property})
            if(value)
                string(REGEX REPLACE "${escaped}(/|;|>|$)" "${to}\\1" changed "${value}")
                if(NOT changed STREQUAL value)
                    set_property(TARGET ${target} PROPERTY ${property} "${changed}")
                endif()
            endif()
        endforeach()
    endforeach()
endfunction()

# veltrane_patch_juce_module(MODULE <module> PATCHES <file>...)
# Copies the installed module whole, applies the patches to the copy (their paths start at the
# modules folder, "a/<module>/..."), and makes every target use the copy instead of the original:
# its sources, its include folders, the SDK folders inside it. Files whose content did not change
# keep their time stamps, so a new configure rebuilds nothing.
function(veltrane_patch_juce_module)
    cmake_parse_arguments(ARG "" "MODULE" "PATCHES" ${ARGN})

    set(original "${veltrane_juce_modules_dir}/${ARG_MODULE}")
    if(NOT IS_DIRECTORY "${original}")
        message(FATAL_ERROR "Cannot find JUCE's ${ARG_MODULE} in the installed JUCE (${original}): the patches in "
                            "cmake/patches cannot be applied.")
    endif()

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
            list(APPEND touched "${veltrane_juce_modules_dir}/${path}")
        endforeach()
    endforeach()

    file(GLOB_RECURSE staged RELATIVE "${stage}/${ARG_MODULE}" "${stage}/${ARG_MODULE}/*")
    foreach(file IN LISTS staged)
        get_filename_component(folder "${copy}/${file}" DIRECTORY)
        file(MAKE_DIRECTORY "${folder}")
        file(COPY_FILE "${stage}/${ARG_MODULE}/${file}" "${copy}/${file}" ONLY_IF_DIFFERENT)
    endforeach()
    file(REMOVE_RECURSE "${stage}")

    _veltrane_redirect_juce_paths("${original}" "${copy}")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${ARG_PATCHES} ${touched})
    set_property(GLOBAL APPEND PROPERTY VELTRANE_PATCHED_JUCE_MODULES ${ARG_MODULE})
endfunction()

set(veltrane_patches "${PROJECT_SOURCE_DIR}/cmake/patches")

veltrane_patch_juce_module(MODULE juce_audio_plugin_client
    PATCHES "${veltrane_patches}/juce_vst3_state_trailer.patch"
            "${veltrane_patches}/juce_vst3_window_size.patch"
            "${veltrane_patches}/juce_message_thread_idle_wait.patch")
veltrane_patch_juce_module(MODULE juce_events
    PATCHES "${veltrane_patches}/juce_timer_thread_idle_wait.patch"
            "${veltrane_patches}/juce_events_statics_never_destroyed.patch")
veltrane_patch_juce_module(MODULE juce_core
    PATCHES "${veltrane_patches}/juce_thread_pool_idle_wait.patch"
            "${veltrane_patches}/juce_core_statics_never_destroyed.patch")
veltrane_patch_juce_module(MODULE juce_gui_basics
    PATCHES "${veltrane_patches}/juce_x11_root_events_with_windows.patch"
            "${veltrane_patches}/juce_vblank_timer_sleeps_when_idle.patch"
            "${veltrane_patches}/juce_x11_keys_to_host.patch"
            "${veltrane_patches}/juce_x11_errors_stay_on_connection.patch"
            "${veltrane_patches}/juce_x11_no_missing_atoms.patch"
            "${veltrane_patches}/juce_x11_display_loss.patch")
veltrane_patch_juce_module(MODULE juce_graphics
    PATCHES "${veltrane_patches}/juce_typeface_glyph_lookup.patch")
veltrane_patch_juce_module(MODULE juce_audio_processors
    PATCHES "${veltrane_patches}/juce_vst3_host_late_restart.patch"
            "${veltrane_patches}/juce_processor_latency_atomic.patch")

# A build folder made before a module joined the copies keeps objects compiled against its
# original headers: their sources and flags are unchanged and the original files never change, so
# nothing would rebuild them. The copied modules' names are part of every JUCE-using target's
# flags (through veltrane_juce_common's exported definitions): a change to the list rebuilds all.
get_property(veltrane_patched_modules GLOBAL PROPERTY VELTRANE_PATCHED_JUCE_MODULES)
string(REPLACE ";" "+" veltrane_patched_modules "${veltrane_patched_modules}")
set_property(TARGET veltrane_juce_common APPEND PROPERTY COMPILE_DEFINITIONS "VELTRANE_PATCHED_JUCE_MODULES=${veltrane_patched_modules}")

# An include of a copied module ("<juce_core/...>", from any module's header) must find the copy:
# the copies' folder comes first wherever the installed modules folder is searched. Otherwise one
# translation unit could include a header both from the copy and from the original, and GCC takes
# them for one file only when their modification times happen to match.
_veltrane_juce_targets(veltrane_targets)
foreach(target IN LISTS veltrane_targets)
    get_target_property(dirs ${target} INTERFACE_INCLUDE_DIRECTORIES)
    if(dirs AND "${veltrane_juce_modules_dir}" IN_LIST dirs)
        list(REMOVE_ITEM dirs "${VELTRANE_PATCHED_JUCE_DIR}")
        list(FIND dirs "${veltrane_juce_modules_dir}" at)
        list(INSERT dirs ${at} "${VELTRANE_PATCHED_JUCE_DIR}")
        set_property(TARGET ${target} PROPERTY INTERFACE_INCLUDE_DIRECTORIES "${dirs}")
    endif()
endforeach()

# The VST3 target compiles the VST3 client alone (the other formats' sources build to nothing).
get_target_property(veltrane_vst3_client_sources juce_audio_plugin_client_VST3 INTERFACE_SOURCES)
list(FILTER veltrane_vst3_client_sources INCLUDE REGEX "/juce_audio_plugin_client_VST3\\.cpp$")
set_property(TARGET juce_audio_plugin_client_VST3 PROPERTY INTERFACE_SOURCES ${veltrane_vst3_client_sources})

# The message thread as the plug-ins compile it, for the tests that run it on its own.
set(VELTRANE_PATCHED_MESSAGE_THREAD "${VELTRANE_PATCHED_JUCE_DIR}/juce_audio_plugin_client/utility/juce_LinuxMessageThread.h"
    CACHE INTERNAL "The patched message thread header")
