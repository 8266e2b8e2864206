// Adaptive rejection Metropolis sampling (one coordinate).
//
// Inputs: an ArmsRequest with its starting abscissae, bounds, log-density
// callback, node array and stream. Outputs: `samples`, `percentiles` and
// the evaluation count. Work: the caller's node array, a working node for
// the candidate.
//
// The hull is a doubly linked list of nodes in increasing x alternating
// lower bound, evaluated point, intersection node, ..., evaluated point,
// upper bound. Between adjacent nodes the hull is the straight line through
// their (x, y); the envelope is exp of the hull. Heights are shifted by
// y_max - 50 before exponentiating, so no exponential exceeds e^50.
#include "bayes/analysis/arms_sampler.h"

#include <algorithm>
#include <cmath>

#include "bayes/analysis/bayes_messages.h"
#include "host/host_entries.h"
#include "host/message_catalogues.h"
#include "host_status.h"
#include "rng/random_stream.h"
#include "trap_exp_pow.h"

namespace {

// The offset of the scaled exponentials, and the height gap below which a
// piece is integrated as a trapezoid (its exponential is nearly flat).
constexpr double kExpOffset = 50.0;
constexpr double kFlatPiece = 0.1;
// The smallest chord spacing term of an intersection's placement.
constexpr double kLeastSpacing = 0.1;
// How far a computed abscissa may stray outside its neighbours (rounding).
constexpr double kRoundingSlack = 1e-5;
// A point is kept this fraction away from the evaluated points around it.
constexpr double kKeepInside = 0.99999;
// The Metropolis acceptance is taken as 0 below e^-50.
constexpr double kSmallestLogAcceptance = -50.0;

struct Envelope {
  int32_t node_count;
  int32_t max_nodes;
  int32_t* evaluation_counter;
  double y_max;
  ArmsHullNode* nodes;
  double convexity;
};

struct MetropolisState {
  int32_t on;
  double previous_x;
  double previous_y;
};

// The hull cannot be inconsistent unless the arithmetic fails; the step
// ends as for a failed set-up.
[[noreturn]] void end_inconsistent() {
  host_write_message(kCatalogueProcedure, kMessageArmsInconsistent);
  host_end_step(kCodeSetupFailure, 0);
  __builtin_unreachable();
}

double evaluate(ArmsLogDensity f, void* user, double x, int32_t* counter) {
  ++*counter;
  return f(x, user);
}

ArmsHullNode* leftmost(ArmsHullNode* q) {
  while (q->left != nullptr) q = q->left;
  return q;
}

// Scaled exponentials and cumulative areas: the exact integral of the
// exponential of a straight piece, (e_q - e_p) / (y_q - y_p) (x_q - x_p),
// or the trapezoid where the piece is nearly flat.
void normalise(Envelope* e) {
  ArmsHullNode* first = leftmost(&e->nodes[0]);
  e->y_max = first->y;
  for (ArmsHullNode* q = first; q != nullptr; q = q->right) e->y_max = std::max(e->y_max, q->y);
  for (ArmsHullNode* q = first; q != nullptr; q = q->right) q->scaled_exp = trap_exp(q->y + (kExpOffset - e->y_max));
  first->cumulative = 0;
  for (ArmsHullNode* q = first->right; q != nullptr; q = q->right) {
    const ArmsHullNode* p = q->left;
    double area = 0;
    if (p->x != q->x) {
      if (std::fabs(q->y - p->y) < kFlatPiece)
        area = 0.5 * (p->scaled_exp + q->scaled_exp) * (q->x - p->x);
      else
        area = (q->scaled_exp - p->scaled_exp) / (q->y - p->y) * (q->x - p->x);
    }
    q->cumulative = p->cumulative + area;
  }
}

// Places intersection node q where the chords through the evaluated points
// on either side meet. Returns 1 on a concavity violation without the
// Metropolis step.
int32_t intersect(ArmsHullNode* q, Envelope* e, const MetropolisState& m) {
  if (q->evaluated) end_inconsistent();
  ArmsHullNode *l = q->left, *r = q->right;
  const ArmsHullNode* before = l != nullptr && l->left != nullptr ? l->left->left : nullptr;
  const ArmsHullNode* after = r != nullptr && r->right != nullptr ? r->right->right : nullptr;
  const bool has_gl = before != nullptr, has_gr = after != nullptr, has_gm = l != nullptr && r != nullptr;
  double gl = has_gl ? (l->y - before->y) / (l->x - before->x) : 0;
  double gr = has_gr ? (r->y - after->y) / (r->x - after->x) : 0;
  const double gm = has_gm ? (r->y - l->y) / (r->x - l->x) : 0;
  if ((has_gl && has_gm && gl < gm) || (has_gr && has_gm && gr > gm)) {
    if (!m.on) return 1;
    gl += (1 + e->convexity) * (gm - gl);
    gr += (1 + e->convexity) * (gm - gr);
  }
  double dl = 0, dr = 0;
  if (has_gl && has_gm) dr = std::max(kLeastSpacing, (gl - gm) * (r->x - l->x));
  if (has_gr && has_gm) dl = std::max(kLeastSpacing, (gm - gr) * (r->x - l->x));
  if (has_gl && has_gr && has_gm) {
    q->x = (dl * r->x + dr * l->x) / (dl + dr);
    q->y = (dl * r->y + dr * l->y + dl * dr) / (dl + dr);
  } else if (has_gl && has_gm) {
    q->x = r->x;
    q->y = r->y + dr;
  } else if (has_gr && has_gm) {
    q->x = l->x;
    q->y = l->y + dl;
  } else if (has_gl) {
    q->y = l->y + gl * (q->x - l->x);
  } else if (has_gr) {
    q->y = r->y - gr * (r->x - q->x);
  } else {
    end_inconsistent();
  }
  if ((l != nullptr && l->x > q->x + kRoundingSlack) || (r != nullptr && q->x - kRoundingSlack > r->x))
    end_inconsistent();
  return 0;
}

// Sets `w` to the abscissa at cumulative probability p of the envelope.
void invert(double p, Envelope* e, ArmsHullNode* w) {
  ArmsHullNode* q = &e->nodes[0];
  while (q->right != nullptr) q = q->right;
  const double u = p * q->cumulative;
  while (q->left->cumulative > u) q = q->left;
  w->left = q->left;
  w->right = q;
  w->evaluated = 0;
  w->cumulative = u;
  const ArmsHullNode* ln = q->left;
  const double xl = ln->x, yl = ln->y, el = ln->scaled_exp, xr = q->x, yr = q->y, er = q->scaled_exp;
  const double prop = (u - ln->cumulative) / (q->cumulative - ln->cumulative);
  if (xl == xr) {
    w->x = xr;
    w->y = yr;
    w->scaled_exp = er;
  } else if (std::fabs(yr - yl) < kFlatPiece) {
    // The trapezoid piece: invert its linear density.
    if (std::fabs(er - el) > 0.001 * std::fabs(er + el))
      w->x = xl + (xr - xl) / (er - el) * (std::sqrt((1 - prop) * el * el + prop * er * er) - el);
    else
      w->x = xl + prop * (xr - xl);
    w->scaled_exp = el + (er - el) * (w->x - xl) / (xr - xl);
    if (!(w->scaled_exp > 0)) end_inconsistent();
    w->y = std::log(w->scaled_exp) + e->y_max - kExpOffset;
    if (!std::isfinite(w->y)) end_inconsistent();
  } else {
    const double argument = prop * er + (1 - prop) * el;
    if (!(argument > 0)) end_inconsistent();
    const double z = std::log(argument) + e->y_max - kExpOffset;
    if (!std::isfinite(z)) end_inconsistent();
    w->x = xl + (xr - xl) / (yr - yl) * (z - yl);
    w->y = yl + (yr - yl) * (w->x - xl) / (xr - xl);
    w->scaled_exp = trap_exp(w->y + kExpOffset - e->y_max);
  }
  if (w->x < xl) {
    if (xl - w->x >= kRoundingSlack) end_inconsistent();
    w->x = xl;
  }
  if (w->x > xr) {
    if (w->x - xr >= kRoundingSlack) end_inconsistent();
    w->x = xr;
  }
}

// Adds the evaluated candidate p to the hull. Returns 1 on a concavity
// violation without the Metropolis step; a full node array leaves the hull
// as it is. `failed` is set when a moved point's log density is not finite.
int32_t insert_point(Envelope* e, const ArmsHullNode& p, ArmsLogDensity f, void* user, const MetropolisState& m,
                     bool* failed) {
  if (!p.evaluated || e->node_count > e->max_nodes - 2) return 0;
  ArmsHullNode* q = &e->nodes[e->node_count];
  ArmsHullNode* mid = &e->nodes[e->node_count + 1];
  e->node_count += 2;
  q->x = p.x;
  q->y = p.y;
  q->evaluated = 1;
  mid->evaluated = 0;
  mid->x = p.x;
  ArmsHullNode *pl = p.left, *pr = p.right;
  if (pl->evaluated && !pr->evaluated) {
    pl->right = mid; mid->left = pl; mid->right = q; q->left = mid; q->right = pr; pr->left = q;
  } else if (!pl->evaluated && pr->evaluated) {
    pl->right = q; q->left = pl; q->right = mid; mid->left = q; mid->right = pr; pr->left = mid;
  } else {
    end_inconsistent();
  }
  // Keep q strictly between the evaluated points around it.
  const ArmsHullNode* ql = q->left->left != nullptr ? q->left->left : q->left;
  const ArmsHullNode* qr = q->right->right != nullptr ? q->right->right : q->right;
  const double low = kKeepInside * ql->x + (1 - kKeepInside) * qr->x;
  const double high = (1 - kKeepInside) * ql->x + kKeepInside * qr->x;
  if (q->x < low || q->x > high) {
    q->x = q->x < low ? low : high;
    q->y = evaluate(f, user, q->x, e->evaluation_counter);
    if (!std::isfinite(q->y)) {
      *failed = true;
      return 0;
    }
  }
  if (intersect(q->left, e, m) != 0 || intersect(q->right, e, m) != 0) return 1;
  if (q->left->left != nullptr && intersect(q->left->left->left, e, m) != 0) return 1;
  if (q->right->right != nullptr && intersect(q->right->right->right, e, m) != 0) return 1;
  normalise(e);
  return 0;
}

// The squeeze: the chord between the evaluated points around p lies under
// the log density where it is concave.
bool squeezed(const ArmsHullNode& p, double threshold) {
  if (p.left->left == nullptr || p.right->right == nullptr) return false;
  const ArmsHullNode* ql = p.left->evaluated ? p.left : p.left->left;
  const ArmsHullNode* qr = p.right->evaluated ? p.right : p.right->right;
  const double s = (qr->y * (p.x - ql->x) + ql->y * (qr->x - p.x)) / (qr->x - ql->x);
  return s >= threshold;
}

// The hull height at x (linear between nodes).
double hull_height(ArmsHullNode* first, double x) {
  ArmsHullNode* q = first;
  while (q->right != nullptr && x > q->right->x) q = q->right;
  if (q->right == nullptr) return q->y;
  const ArmsHullNode* r = q->right;
  return r->x == q->x ? r->y : q->y + (r->y - q->y) * (x - q->x) / (r->x - q->x);
}

// Builds the initial hull; a nonzero result is the call's status.
int32_t build_hull(ArmsRequest* r, Envelope* e) {
  const int32_t k = r->initial_count;
  ArmsHullNode* n = r->nodes;
  for (int32_t j = 0; j <= 2 * k; ++j) {
    n[j].left = j > 0 ? &n[j - 1] : nullptr;
    n[j].right = j < 2 * k ? &n[j + 1] : nullptr;
    n[j].evaluated = j % 2;
    n[j].y = 0;
  }
  n[0].x = r->lower_bound;
  n[2 * k].x = r->upper_bound;
  for (int32_t i = 0; i < k; ++i) {
    ArmsHullNode& point = n[2 * i + 1];
    point.x = r->initial_x[i];
    point.y = evaluate(r->log_density, r->user_data, point.x, &r->evaluations);
    if (!std::isfinite(point.y)) return kArmsNotConcave;
  }
  // The intersection nodes between the points start at their left point's
  // abscissa; the intersections place them.
  for (int32_t j = 1; j + 1 < 2 * k; j += 2) n[j + 1].x = n[j].x;
  e->node_count = 2 * k + 1;
  return 0;
}

}  // namespace

int32_t sample_arms(ArmsRequest* r) {
  r->evaluations = 0;
  Envelope e{0, r->max_nodes, &r->evaluations, 0, r->nodes, r->convexity};
  MetropolisState m{r->metropolis != 0 ? 1 : 0, r->previous_x, 0};
  if (const int32_t status = build_hull(r, &e); status != 0) return status;
  for (int32_t j = 0; j <= 2 * r->initial_count; j += 2)
    if (intersect(&r->nodes[j], &e, m) != 0) return kArmsNotConcave;
  normalise(&e);
  if (m.on) {
    if (m.previous_x < r->lower_bound || m.previous_x > r->upper_bound) return kArmsPreviousOutside;
    m.previous_y = evaluate(r->log_density, r->user_data, m.previous_x, &r->evaluations);
  }
  int32_t accepted = 0;
  int32_t budget = r->tries_per_sample * r->sample_count;
  while (accepted < r->sample_count) {
    if (budget-- <= 0) return kArmsBudgetSpent;
    ArmsHullNode p{};
    invert(uniform_fill(r->stream), &e, &p);
    const double product = uniform_fill(r->stream) * p.scaled_exp;
    const double threshold = product > 0 ? std::log(product) + e.y_max - kExpOffset : 0;
    if (!(product > 0) || !std::isfinite(threshold)) return kArmsNotConcave;
    if (!m.on && squeezed(p, threshold)) {
      r->samples[accepted++] = p.x;
      continue;
    }
    const double y_new = evaluate(r->log_density, r->user_data, p.x, &r->evaluations);
    if (!std::isfinite(y_new)) return kArmsNotConcave;
    if (!m.on || threshold >= y_new) {
      p.y = y_new;
      p.evaluated = 1;
      bool failed = false;
      if (insert_point(&e, p, r->log_density, r->user_data, m, &failed) != 0 || failed) return kArmsNotConcave;
      if (threshold >= y_new) continue;
      r->samples[accepted++] = p.x;
      continue;
    }
    // The Metropolis step against the previous value.
    const double z_old = std::min(hull_height(leftmost(&e.nodes[0]), m.previous_x), m.previous_y);
    const double z_new = std::min(p.y, y_new);
    const double w = std::min(0.0, y_new - z_new - m.previous_y + z_old);
    const double a = w > kSmallestLogAcceptance ? std::exp(w) : 0;
    if (uniform_fill(r->stream) <= a) {
      m.previous_x = p.x;
      m.previous_y = y_new;
    }
    r->samples[accepted++] = m.previous_x;
  }
  for (int32_t k = 0; k < r->percentile_count; ++k) {
    ArmsHullNode w{};
    invert(r->percentages[k] / 100, &e, &w);
    r->percentiles[k] = w.x;
  }
  return kArmsSuccess;
}
