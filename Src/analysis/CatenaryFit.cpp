#include "CatenaryFit.h"

#include "ExactMemo.h"
#include "MathLib.h"

void FitCatenaryKept(double x1, double y1, double x2, double y2, double& a, double& b)
{
    struct TFit {
        double A, B;
    };
    thread_local TExactMemo<4, TFit, 9> memo;
    const TFit& fit = memo.Get({x1, y1, x2, y2}, [&](TFit& f) { FitCatenary(x1, y1, x2, y2, f.A, f.B); });
    a = fit.A;
    b = fit.B;
}
