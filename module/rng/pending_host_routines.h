// The exp and pow that report an overflow to the host, which the numerical
// library will provide; until it does, the library keeps these stand-ins.
#pragma once

double trap_exp(double x);
double trap_pow(double x, double y);
