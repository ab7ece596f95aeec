#pragma once
// The arch form through two landmarks, as the recipes and the simulation steps
// fit it again and again for the same landmarks.

// FitCatenary(x1, y1, x2, y2, a, b), remembered for the inputs of recent calls:
// the fit searches a grid of candidates, and a recomputation mostly meets the
// same landmarks again (each set is updated twice a pass, most sets unchanged).
// Keyed by the exact bits of every input, so a remembered fit is the one the
// call would give.
void FitCatenaryKept(double x1, double y1, double x2, double y2, double& a, double& b);
