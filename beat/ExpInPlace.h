// e^x for a run of floats, in double precision two per register where the target has SSE2. The
// double result is accurate to a few units of its last place, so rounded to float it is the
// correctly rounded e^x: the value the maths library's expf gives (save, at most, an input
// within a hair of a rounding boundary, about one in a hundred million).
#pragma once

/** values[i] = e^values[i] for |values[i]| < 80. */
void expInPlace (float* values, int count) noexcept;
