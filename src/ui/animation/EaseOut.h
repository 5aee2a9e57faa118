#pragma once

// The platform's ease-out timing curve, the cubic Bézier through (0, 0),
// (0, 0), (0.58, 1) and (1, 1): the share of a change done after the given
// share of its duration. Progress outside 0…1 is clamped.
double easeOut(double progress);

// The eased share of a change of `durationSeconds` that began `startSeconds`
// into a timeline, at `seconds` into it: 0 before the start, 1 after the end.
double easedShare(double seconds, double startSeconds, double durationSeconds);
