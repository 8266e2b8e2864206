// Routines of the host-interface and numerical subsystems that this library
// calls and that are not yet part of those subsystems: exp and pow that
// report an overflow to the host.
#pragma once

double trap_exp(double x);
double trap_pow(double x, double y);
