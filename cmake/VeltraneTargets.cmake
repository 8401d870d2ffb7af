# Shared build settings: one warnings/config target, and JUCE's modules compiled once into two
# static libraries (one for plug-ins, one with VST3 hosting for our host tool and host tests).

add_library(veltrane_config INTERFACE)
target_compile_features(veltrane_config INTERFACE cxx_std_17)
target_compile_options(veltrane_config INTERFACE -Wall -Wextra -Wno-unused-parameter)
# The suite's own code under ASan/UBSan. JUCE's modules stay as in the normal build (their objects
# come from ccache there), which ASan allows: its allocator and checks cover what we call.
if(VELTRANE_SANITIZE)
    target_compile_options(veltrane_config INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined -g)
    target_link_options(veltrane_config INTERFACE -fsanitize=address,undefined)
endif()

set(VELTRANE_JUCE_DEFINITIONS
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=1
    JUCE_USE_MP3AUDIOFORMAT=1
    JUCE_USE_FLAC=1
    JUCE_USE_OGGVORBIS=1
    JUCE_USE_WINDOWS_MEDIA_FORMAT=0
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_REPORT_APP_USAGE=0
    JUCE_STRICT_REFCOUNTEDPOINTER=1
    JUCE_VST3_CAN_REPLACE_VST2=0
    JUCE_SILENCE_XCODE_15_LINKER_WARNING=1
    JUCE_MODAL_LOOPS_PERMITTED=1
    JUCE_USE_XRANDR=1
    JUCE_USE_XINERAMA=1
    JUCE_USE_XSHM=1
    JUCE_USE_XRENDER=0
    JUCE_USE_XCURSOR=1)

# JUCE's modules, compiled once. Everything but juce_audio_processors/juce_audio_utils goes into
# veltrane_juce_common; those two are compiled twice, without VST3 hosting for the plug-ins and
# their unit tests (veltrane_juce_plugin) and with it for our host (veltrane_juce_host).
function(veltrane_export_usage target)
    target_compile_definitions(${target} INTERFACE $<TARGET_PROPERTY:${target},COMPILE_DEFINITIONS>)
    target_include_directories(${target} INTERFACE $<TARGET_PROPERTY:${target},INCLUDE_DIRECTORIES>)
    set_target_properties(${target} PROPERTIES
        POSITION_INDEPENDENT_CODE TRUE
        VISIBILITY_INLINES_HIDDEN TRUE
        C_VISIBILITY_PRESET hidden
        CXX_VISIBILITY_PRESET hidden)
endfunction()

# The curl pkg-config target is only created by juce_add_plugin and friends: make it now.
if(NOT TARGET juce::pkgconfig_JUCE_CURL_LINUX_DEPS)
    _juce_create_pkgconfig_target(JUCE_CURL_LINUX_DEPS libcurl)
endif()

add_library(veltrane_juce_common STATIC)
target_link_libraries(veltrane_juce_common
    PRIVATE
        juce::juce_gui_extra
        juce::juce_audio_formats
        juce::juce_audio_devices
        juce::juce_dsp
        juce::juce_cryptography
    PUBLIC
        juce::juce_recommended_config_flags
        PkgConfig::VELTRANE_CODECS
        juce::pkgconfig_JUCE_CURL_LINUX_DEPS
        Threads::Threads
        ${CMAKE_DL_LIBS})
target_compile_definitions(veltrane_juce_common PUBLIC ${VELTRANE_JUCE_DEFINITIONS})
veltrane_export_usage(veltrane_juce_common)

get_target_property(veltrane_processor_sources juce_audio_processors INTERFACE_SOURCES)
get_target_property(veltrane_audio_utils_sources juce_audio_utils INTERFACE_SOURCES)

function(veltrane_add_juce_processors target)
    add_library(${target} STATIC ${veltrane_processor_sources} ${veltrane_audio_utils_sources})
    target_link_libraries(${target}
        PRIVATE juce_vst3_headers juce_lilv_headers juce_ara_headers
        PUBLIC veltrane_juce_common)
    target_compile_definitions(${target} PUBLIC
        JUCE_MODULE_AVAILABLE_juce_audio_processors=1
        JUCE_MODULE_AVAILABLE_juce_audio_utils=1
        JUCE_PLUGINHOST_LADSPA=0
        ${ARGN})
    veltrane_export_usage(${target})
endfunction()

veltrane_add_juce_processors(veltrane_juce_plugin JUCE_PLUGINHOST_VST3=0)
veltrane_add_juce_processors(veltrane_juce_host JUCE_PLUGINHOST_VST3=1)

# A library of plug-in code: it sees JUCE's module headers and the project's config.
function(veltrane_add_plugin_library target)
    add_library(${target} STATIC ${ARGN})
    target_link_libraries(${target} PUBLIC veltrane_juce_plugin veltrane_config)
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
    set_target_properties(${target} PROPERTIES
        POSITION_INDEPENDENT_CODE TRUE
        VISIBILITY_INLINES_HIDDEN TRUE
        CXX_VISIBILITY_PRESET hidden)
endfunction()

# Wraps a plug-in library into a VST3 bundle.
#   veltrane_add_vst3(NAME Quorvane LIBRARY quorvane_core PLUGIN_CODE Qrvn MANUFACTURER_CODE VlnA
#                     CATEGORIES Fx Dynamics DESCRIPTION "..." [KEYBOARD_SHORTCUTS])
# KEYBOARD_SHORTCUTS: the editor answers keys of its own, so it wants the keyboard focus.
function(veltrane_add_vst3)
    cmake_parse_arguments(ARG "KEYBOARD_SHORTCUTS" "NAME;LIBRARY;PLUGIN_CODE;MANUFACTURER_CODE;DESCRIPTION" "CATEGORIES" ${ARGN})
    if(ARG_KEYBOARD_SHORTCUTS)
        set(wants_keys TRUE)
    else()
        set(wants_keys FALSE)
    endif()
    juce_add_plugin(${ARG_NAME}
        PRODUCT_NAME "${ARG_NAME}"
        COMPANY_NAME "Veltrane"
        VERSION "${PROJECT_VERSION}"
        DESCRIPTION "${ARG_DESCRIPTION}"
        PLUGIN_MANUFACTURER_CODE ${ARG_MANUFACTURER_CODE}
        PLUGIN_CODE ${ARG_PLUGIN_CODE}
        FORMATS VST3
        IS_SYNTH FALSE
        NEEDS_MIDI_INPUT FALSE
        NEEDS_MIDI_OUTPUT FALSE
        IS_MIDI_EFFECT FALSE
        EDITOR_WANTS_KEYBOARD_FOCUS ${wants_keys}
        VST3_CATEGORIES ${ARG_CATEGORIES}
        NEEDS_CURL TRUE
        COPY_PLUGIN_AFTER_BUILD ${VELTRANE_INSTALL_PLUGINS})
    # The processor lives in the library; the shared-code target only adds the wrapper glue.
    target_link_libraries(${ARG_NAME} PUBLIC ${ARG_LIBRARY})
    target_link_options(${ARG_NAME}_VST3 PRIVATE -Wl,--no-undefined)
    set_property(GLOBAL APPEND PROPERTY VELTRANE_BUNDLES "${ARG_NAME}")
endfunction()
