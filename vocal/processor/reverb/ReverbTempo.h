// Tempo rules of the reverb's pre-delay: folding any tempo into the 60..80 BPM feel the
// pre-delays are tuned for, and the length of each note value at that tempo.
#pragma once

/** Folds a tempo into the range the pre-delay note values are meant for. */
float foldReverbTempo (float bpm) noexcept;

/** Length of pre-delay note value `index` (0 "Off" .. 12 "1/4") at `bpm`, in milliseconds;
    a tempo not above 0 counts as 70, an unknown index as 0. */
float reverbNoteToMilliseconds (int index, float bpm) noexcept;
