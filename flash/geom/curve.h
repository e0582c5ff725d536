// Quadratic curves, the outline segments of every Flash shape: B(t) = anchor1 (1-t)^2 +
// control 2t(1-t) + anchor2 t^2. A straight segment is a curve flagged isLine whose control is the
// midpoint of its anchors, so operations that treat every record as a curve still give the line.
#pragma once

#include <cstdint>

#include "flash/geom/geometry.h"

namespace flash {

struct CURVE {
    SPOINT anchor1;
    SPOINT control;
    SPOINT anchor2;
    int32_t isLine;
};

// Forward differences over a curve, in sixteenths of a unit.
struct CURVE_STEPPER {
    int32_t count;  // steps left
    int32_t t;      // 16.16 parameter of pt
    SPOINT pt;
    SPOINT prevPt;
    int32_t dt;
    SPOINT d1;
    SPOINT d2;
    SPOINT pos;
};

void CurveSetLine(const SPOINT* p1, const SPOINT* p2, CURVE* c);
void CurveSet(const SPOINT* p1, const SPOINT* control, const SPOINT* p2, CURVE* c);
void CurveBounds(const CURVE* c, SRECT* r);  // the control hull's box
int32_t CurveFlatness(const CURVE* c);
int CurveIsExtreme(const CURVE* c);
void CurveDivide(const CURVE* c, int32_t t, CURVE* c1, CURVE* c2);
void CurveDivide(const CURVE* c, CURVE* c1, CURVE* c2);  // at the middle, arithmetic halving
void CurveReverse(const CURVE* c, CURVE* out);           // out may be c
void CurveAdjust(const CURVE* c, const SPOINT* p1, const SPOINT* p2, CURVE* out);
// Crossings of the horizontal ray from p toward +x (parity: inside or out); callers pass depth 0.
int CurveXRaySect(const CURVE* c, const SPOINT* p, int depth);
void CurveTransform(const CURVE* c, const MATRIX* m, CURVE* out);
void CurveCalcPoint(const CURVE* c, int32_t t, SPOINT* out);

// n steps (n = 0 makes none). After n steps the stepper stands A dt short of anchor2.
void CurveInitStepper(const CURVE* c, uint16_t n, CURVE_STEPPER* s);
int CurveStep(CURVE_STEPPER* s);
int32_t CurveLength(const CURVE* c);
int32_t CurveFindLength(const CURVE* c, int32_t length);  // the parameter, 0..0x10000

}  // namespace flash
