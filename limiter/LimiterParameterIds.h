// The string IDs of the limiter's eight host parameters, defined once.
#pragma once

namespace LimiterParameterIds
{
inline constexpr const char* threshold = "threshold";
inline constexpr const char* ceiling = "ceiling";
inline constexpr const char* release = "release";
inline constexpr const char* lookahead = "lookahead";
inline constexpr const char* saturation = "saturation";
inline constexpr const char* hotMode = "hotMode";
inline constexpr const char* outputGain = "outputGain";
inline constexpr const char* autoMakeup = "autoMakeup";

/** In the order of the parameter layout. */
inline constexpr const char* all[] = { threshold, ceiling, release, lookahead, saturation, hotMode, outputGain, autoMakeup };
} // namespace LimiterParameterIds
