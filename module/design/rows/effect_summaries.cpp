/*
 * Condenses a vector with one entry per design column into one scaled sum per model effect and,
 * for effects with certain constructed members, into a per-column vector kept on the effect. The
 * main loop takes the effect's sum first, then counts its constructed members by kind, and those
 * counts choose how the columns are filled: scaled copies, the effect's sum, block sums or group
 * means. Scratch arrays come from the global design pool, while the kept vector comes from the
 * context's input pool and is replaced when the effect is summarized again.
 */
#include "design/rows/effect_summaries.h"

#include <algorithm>

#include "design/constructed/constructed_records.h"
#include "design/description/design_model.h"
#include "design/design_memory.h"
#include "design/levels/design_context.h"
#include "missing_values.h"
#include "numeric/vector_kernels.h"

namespace {

// The counts matter relative to each other: split_splines equal to splines means that each spline
// member is split, and likewise polynomial_parts against polynomials.
struct MemberCounts {
  int32_t splines = 0;
  int32_t split_splines = 0;
  int32_t collections = 0;         // with numeric members
  int32_t polynomials = 0;
  int32_t polynomial_parts = 0;
};

// A collection without numeric members is counted nowhere, so an effect whose only constructed
// member is such a collection gets no column summary.
MemberCounts classify(const DesignModel* design, const ModelEffect& e) {
  MemberCounts n;
  for (int32_t l = 0; l < e.constructed_count; ++l) {
    const ConstructedEffectEntry& m = design->entries[e.constructed[l]];
    if (m.kind == kKindSpline) {
      ++n.splines;
      if (m.spline->split_columns != 0) ++n.split_splines;
    } else if (m.kind == kKindCollection && m.numeric_count > 0) {
      ++n.collections;
    } else if (m.kind == kKindPolynomial) {
      ++n.polynomials;
      if (m.is_split_part != 0) ++n.polynomial_parts;
    }
  }
  return n;
}

// Each block of `block` columns gets the block's sum.
void sum_blocks(const double* in, double* out, int32_t columns, int32_t block) {
  // The test on `block` stops a zero width from looping forever, and the last block is cut at
  // `columns`. With block 3, the input 1 2 3 4 5 6 becomes 6 6 6 15 15 15.
  for (int32_t start = 0; block > 0 && start < columns; start += block) {
    const int32_t n = std::min(block, columns - start);
    std::fill(out + start, out + start + n, vector_sum(in + start, n));
  }
}

// Columns that use the same column of every SPLINE member form a group;
// each column gets the mean of its group's input.
void average_spline_groups(const DesignModel* design, const ModelEffect& e, const double* in, double* out) {
  // With one spline of two columns under two CLASS levels, the spline keys run 0 1 0 1; input 1 2
  // 3 4 then forms the groups {1, 3} and {2, 4}, and the output is 2 3 2 3.
  HostPool* pool = design_global_pool();
  auto* group_of = allocate_array<int32_t>(pool, e.column_count);
  auto* firsts = allocate_array<int32_t>(pool, e.column_count);
  int32_t groups = 0;
  // Compares two columns by their rows in the column map, at the spline members' positions only,
  // so columns that differ just in CLASS levels or in other constructed members share a group.
  auto same_key = [&](int32_t a, int32_t b) {
    const int32_t* ra = e.column_levels + static_cast<int64_t>(a) * e.map_row_width;
    const int32_t* rb = e.column_levels + static_cast<int64_t>(b) * e.map_row_width;
    for (int32_t l = 0; l < e.constructed_count; ++l)
      if (design->entries[e.constructed[l]].kind == kKindSpline && ra[l] != rb[l]) return false;
    return true;
  };
  for (int32_t k = 0; k < e.column_count; ++k) {
    int32_t g = 0;
    while (g < groups && !same_key(firsts[g], k)) ++g;
    // `firsts` holds one representative column per group; a column that matches none of them opens
    // a new group, so `n` below is at least 1 when it divides.
    if (g == groups) firsts[groups++] = k;
    group_of[k] = g;
  }
  for (int32_t g = 0; g < groups; ++g) {
    double sum = 0;
    int32_t n = 0;
    for (int32_t k = 0; k < e.column_count; ++k)
      if (group_of[k] == g) {
        sum += in[k];
        ++n;
      }
    for (int32_t k = 0; k < e.column_count; ++k)
      if (group_of[k] == g) out[k] = sum / n;
  }
  pool_free(pool, group_of);
  pool_free(pool, firsts);
}

// Reads only the effect's first constructed member, so the caller must make sure that this is the
// collection.
void summarize_collection(const DesignModel* design, const ModelEffect& e, const double* in, double* out,
                          double scale) {
  const ConstructedEffectEntry& m = design->entries[e.constructed[0]];
  const int32_t p = m.numeric_count;
  const int32_t q = m.class_count;
  const double c = scale * (p + q);
  if (e.class_count > 0) {
    const int32_t block = e.class_column_count;
    int32_t start = 0;
    // `start` moves on with each call, so the calls must follow the column order: the numeric
    // members first, then the CLASS members. The width is cut so that nothing is written past the
    // effect's last column.
    auto sum_block = [&](int32_t width) {
      const int32_t n = std::min(width, e.column_count - start);
      if (n > 0) std::fill(out + start, out + start + n, vector_sum(in + start, n));
      start += std::max(n, 0);
    };
    for (int32_t k = 0; k < p; ++k) sum_block(block);
    const bool full_rank = (design->flags & kDesignFullRank) != 0;
    for (int32_t j = 0; j < q; ++j) {
      const int32_t levels = design->classes[m.class_indices[j]].level_count;
      // A CLASS member takes one block per coded column. With block 3 and 4 levels that is 9
      // columns under full-rank coding and 12 otherwise.
      sum_block(block * (full_rank ? levels - 1 : levels));
    }
    scale_vector(out, out, e.column_count, c);
    return;
  }
  scale_vector(out, in, std::min(p, e.column_count), c);
  if (q > 0) std::fill(out + std::min(p, e.column_count), out + e.column_count, static_cast<double>(p + q));
}

}  // namespace

void summarize_vector_by_effect(DesignContext* context, const double* input, double* output, const double* divisors,
                                double scale) {
  if (input == nullptr || output == nullptr) return;
  const DesignModel* design = context->design;
  HostPool* pool = context->input->pool;
  for (int32_t i = 0; i < design->effect_count; ++i) {
    ModelEffect& e = design->effects[i];
    const double* in = input + e.first_column;
    output[i] = vector_sum(in, e.column_count) * scale;
    // The division changes output[i] itself, so the branches below that fill the columns with
    // output[i] pass on the divided sum, while those that work from `in` apply only the scale.
    if (divisors != nullptr && !is_missing(divisors[i]) && divisors[i] != 0) output[i] /= divisors[i];

    const MemberCounts n = classify(design, e);
    if (n.splines + n.collections + n.polynomials == 0) continue;
    // The previous vector is released here, so a pointer to it must not be kept across calls.
    pool_free(pool, e.column_summary);
    e.column_summary = allocate_array<double>(pool, e.column_count);
    double* out = e.column_summary;
    if (out == nullptr) continue;
    if (n.polynomials > 0) {
      if (e.class_count == 0) {
        scale_vector(out, in, e.column_count, scale);
      } else if (n.polynomial_parts == n.polynomials) {
        std::fill(out, out + e.column_count, output[i]);
      } else {
        sum_blocks(in, out, e.column_count, e.class_column_count);
        scale_vector(out, out, e.column_count, scale);
        if (e.class_count > 1) scale_vector(out, out, e.column_count, 1.0 / e.class_count);
      }
    }
    // Runs after the polynomial step and writes each column again, so in an effect with both kinds
    // the spline rule decides the result.
    if (n.splines > 0) {
      if (e.constructed_count == 1 && e.class_count == 0) {
        // A single spline without CLASS members has nothing to pool across, so each column keeps
        // its own scaled value.
        scale_vector(out, in, e.column_count, scale);
      } else if (n.split_splines == n.splines) {
        std::fill(out, out + e.column_count, output[i]);
      } else {
        average_spline_groups(design, e, in, out);
        scale_vector(out, out, e.column_count, scale);
      }
    } else if (n.polynomials == 0 && n.collections > 0 && e.constructed_count <= 1) {
      summarize_collection(design, e, in, out, scale);
    }
  }
}
