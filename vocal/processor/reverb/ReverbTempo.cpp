// Tempo folding and note lengths of the reverb's pre-delay.
#include "ReverbTempo.h"

// Each band scales the tempo toward the 60..80 BPM feel, e.g. 90 → 67.5, 110 → 73.3, 150 → 75, 180
// → 67.5, 240 → 80.
float foldReverbTempo (float t) noexcept
{
    if (t < 60.0f)  return t * 2.0f;
    if (t < 80.0f)  return t;
    if (t < 100.0f) return t * 3.0f * 0.25f;
    if (t < 120.0f) return t * 2.0f / 3.0f;
    if (t < 160.0f) return t * 0.5f;
    if (t < 200.0f) return t * 3.0f * 0.125f;
    return t / 3.0f;
}

float reverbNoteToMilliseconds (int index, float bpm) noexcept
{
    // q is one quarter note in milliseconds; at 120 BPM it is 500, so index 8 gives 500 * 0.25 *
    // 1.5 = 187.5 ms.
    const auto q = 60000.0f / (bpm > 0.0f ? bpm : 70.0f);

    switch (index)
    {
        case 1:  return q * 0.0625f;
        case 2:  return q / 12.0f;
        case 3:  return q * 0.125f;
        case 4:  return q / 6.0f;
        case 5:  return q * 0.125f * 1.5f;
        case 6:  return q * 0.25f;
        case 7:  return q / 3.0f;
        case 8:  return q * 0.25f * 1.5f;
        case 9:  return q * 0.5f;
        case 10: return q / 1.5f;
        case 11: return q * 0.5f * 1.5f;
        case 12: return q;
        default: return 0.0f;
    }
}
