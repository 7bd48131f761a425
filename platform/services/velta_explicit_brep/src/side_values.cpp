/*
 * Prepares vertex attributes so that each mesh of a model can be cut at isovalues even when an
 * attribute's values differ between blocks at shared vertices. The constructor looks for such
 * jumps for each attribute. An attribute with no jump is passed on unchanged. Otherwise it makes
 * one hidden side attribute per block holding a jump, on every solid and surface, carrying that
 * block's view of the shared values. The caller cuts the meshes along `split_pairs_`. `finish`
 * then keeps for each block only the cuts of its own side, restores the original attribute names
 * and values, and deletes the side attributes.
 */
#include "side_values.h"

#include <algorithm>
#include <limits>
#include <utility>

#include <absl/strings/str_cat.h>

#include <velta/basic/attribute_manager.h>
#include <velta/basic/logger.h>

namespace velta {
namespace internal {
namespace {

// Holder blocks of a unique vertex, by increasing block index: (block, vertex of its mesh).
using Holders = std::vector<std::pair<index_t, index_t>>;

std::string side_name(const std::string& attribute, index_t block) {
  // A control character keeps it apart from any name a caller may choose.
  return absl::StrCat("\x01side ", block, " ", attribute);
}

std::shared_ptr<VariableAttribute<double>> writable(AttributeManager& manager,
                                                    const std::string& name) {
  return manager.find_or_create_attribute<VariableAttribute, double>(
      name, std::numeric_limits<double>::quiet_NaN(), AttributeProperties{false, true, true});
}

} // namespace

SideValues::SideValues(const BRep& model, const std::vector<AttributeIsovalues>& pairs,
                       const std::vector<std::unique_ptr<TetrahedralSolid<3>>>& solids,
                       const std::vector<uuid>& surface_ids,
                       const std::vector<std::unique_ptr<TriangulatedSurface<3>>>& surfaces) {
  for (const auto& pair : pairs) initial_names_.push_back(pair.attribute_name);
  std::vector<uuid> block_ids;
  for (const auto& block : model.blocks()) block_ids.push_back(block.id());

  // Holders come out sorted by block because blocks are scanned in increasing order. Each block
  // appears at most once, with the first of its vertices that maps to that unique vertex.
  std::vector<Holders> holders(model.nb_unique_vertices());
  std::vector<std::vector<index_t>> unique_of_block_vertex(solids.size());
  for (index_t b = 0; b < solids.size(); ++b) {
    // Solid b must be the b-th block of `model.blocks()`, or the wrong component is looked up.
    const ComponentID id(ComponentType("Block"), block_ids[b]);
    auto& uniques = unique_of_block_vertex[b];
    uniques.resize(solids[b]->nb_vertices(), NO_ID);
    for (index_t v = 0; v < uniques.size(); ++v) {
      const index_t u = model.unique_vertex({id, v});
      uniques[v] = u;
      if (u == NO_ID) continue;
      if (holders[u].empty() || holders[u].back().first != b) holders[u].emplace_back(b, v);
    }
  }
  // Block c's values as seen at unique vertex u.
  auto side_value = [&](const std::vector<std::shared_ptr<const ReadOnlyAttribute<double>>>& own,
                        index_t u, index_t c) {
    for (const auto& [b, v] : holders[u]) {
      if (b == c) return own[b]->value(v);
    }
    // Reached only when block c does not hold u, so the lowest-index holder's value is used. The
    // list must not be empty.
    return own[holders[u].front().first]->value(holders[u].front().second);
  };

  for (index_t p = 0; p < pairs.size(); ++p) {
    const auto& name = pairs[p].attribute_name;
    std::vector<std::shared_ptr<const ReadOnlyAttribute<double>>> own;
    for (const auto& solid : solids) {
      own.push_back(solid->vertex_attribute_manager().find_attribute<double>(name));
    }
    index_t nb_jumps = 0;
    std::vector<bool> jumps(solids.size(), false);
    // Example: blocks 0 and 2 share u with values 1.0 and 3.0. This is a jump, and both blocks 0
    // and 2 are marked.
    for (const auto& list : holders) {
      bool jump = false;
      for (index_t i = 1; i < list.size() && !jump; ++i) {
        jump =
            own[list[i].first]->value(list[i].second) != own[list[0].first]->value(list[0].second);
      }
      if (!jump) continue;
      ++nb_jumps;
      for (const auto& holder : list) jumps[holder.first] = true;
    }
    // `entries_` and `split_pairs_` grow together, so index e means the same cut set in both.
    if (nb_jumps == 0) {
      split_pairs_.push_back(pairs[p]);
      entries_.push_back({p, {}, false});
      continue;
    }
    Logger::debug("[BRepVolumicInserter::build] \"", name, "\" differs between blocks on ",
                  nb_jumps, " shared vertices: every mesh is cut along each block's values.");
    // A block holding no jump sees the same values in every side attribute (its own ones), so
    // only the blocks holding a jump need one; the others take the first.
    std::vector<index_t> sides;
    for (index_t c = 0; c < solids.size(); ++c) {
      if (jumps[c]) sides.push_back(c);
    }
    for (const index_t c : sides) {
      const std::string side = side_name(name, c);
      split_pairs_.push_back({side, pairs[p].isovalues});
      Entry entry{p, {c}, true};
      // Continuing the example, the side of block 0 also takes every block without a jump, such as
      // block 1. The side of block 2 holds only block 2.
      if (c == sides.front()) {
        for (index_t b = 0; b < solids.size(); ++b) {
          if (!jumps[b]) entry.blocks.push_back(b);
        }
      }
      entries_.push_back(std::move(entry));
      for (index_t b = 0; b < solids.size(); ++b) {
        // A new side attribute starts as NaN, and every vertex is then overwritten below.
        const auto attribute = writable(solids[b]->vertex_attribute_manager(), side);
        for (index_t v = 0; v < solids[b]->nb_vertices(); ++v) {
          const index_t u = unique_of_block_vertex[b][v];
          // A block's own side is its values as they stand, even where two of its vertices
          // share a position.
          attribute->set_value(v, u == NO_ID || b == c ? own[b]->value(v) : side_value(own, u, c));
        }
      }
      for (index_t s = 0; s < surfaces.size(); ++s) {
        auto& manager = surfaces[s]->vertex_attribute_manager();
        // A surface vertex held by no block keeps the surface's own value for the original
        // attribute.
        const auto fallback = manager.find_attribute<double>(name);
        const auto attribute = writable(manager, side);
        const ComponentID id(ComponentType("Surface"), surface_ids[s]);
        for (index_t v = 0; v < surfaces[s]->nb_vertices(); ++v) {
          const index_t u = model.unique_vertex({id, v});
          attribute->set_value(v, u == NO_ID || holders[u].empty() ? fallback->value(v)
                                                                   : side_value(own, u, c));
        }
      }
    }
  }
}

void SideValues::finish(const std::vector<std::unique_ptr<TetrahedralSolid<3>>>& solids,
                        const std::vector<std::unique_ptr<TriangulatedSurface<3>>>& surfaces,
                        IsovalueSplits& splits) const {
  // Cuts come one per (pair, isovalue), pairs in order.
  std::vector<index_t> first_cut;
  index_t nb_cuts = 0;
  for (const auto& pair : split_pairs_) {
    first_cut.push_back(nb_cuts);
    nb_cuts += static_cast<index_t>(pair.isovalues.size());
  }
  for (index_t b = 0; b < solids.size(); ++b) {
    auto& manager = solids[b]->vertex_attribute_manager();
    // The cuts of each block must come in `split_pairs_` order with one cut per isovalue, matching
    // `first_cut`.
    auto& cuts = splits.solids[b].cuts;
    std::vector<IsovalueCut> own;
    for (index_t e = 0; e < entries_.size(); ++e) {
      const auto& entry = entries_[e];
      // A block keeps every unsplit entry but only the side entry listing it. Cuts from other
      // sides are dropped with the moved-from vector.
      if (entry.side &&
          std::find(entry.blocks.begin(), entry.blocks.end(), b) == entry.blocks.end()) {
        continue;
      }
      for (index_t i = 0; i < split_pairs_[e].isovalues.size(); ++i) {
        own.push_back(std::move(cuts[first_cut[e] + i]));
        // The cut is renamed back from the hidden side name to the caller's attribute.
        own.back().attribute_name = initial_names_[entry.pair];
      }
      if (!entry.side) continue;
      const auto from = manager.find_attribute<double>(split_pairs_[e].attribute_name);
      const auto to = writable(manager, initial_names_[entry.pair]);
      // The block's own side values, including any values on vertices added by cutting, replace
      // the original attribute.
      for (index_t v = 0; v < solids[b]->nb_vertices(); ++v) to->set_value(v, from->value(v));
    }
    cuts = std::move(own);
  }
  // Side attributes were created on every solid and surface, so they are removed from all of them.
  for (index_t e = 0; e < entries_.size(); ++e) {
    if (!entries_[e].side) continue;
    for (const auto& solid : solids) {
      solid->vertex_attribute_manager().delete_attribute(split_pairs_[e].attribute_name);
    }
    for (const auto& surface : surfaces) {
      surface->vertex_attribute_manager().delete_attribute(split_pairs_[e].attribute_name);
    }
  }
}

} // namespace internal
} // namespace velta
