/*
 * Writes a 3D or 2D model as a VTK multiblock .vtm index plus one mesh file per component, in a
 * folder named after the index file. Writer builds the XML one block per component kind and saves
 * each component mesh to a temporary file of an AtomicFileSet as it goes. save_model_vtm adds the
 * index last and commits the whole set at once. On failure it removes the folder again if this
 * call created it. Optional items attach extra labels to each component's entry.
 */
#include <velta/model/model_vtk_export.h>

#include <filesystem>
#include <ostream>

#include <velta/basic/atomic_file.h>
#include <velta/basic/brevan_exception.h>
#include <velta/mesh/vtk_export.h>

namespace velta {
namespace internal {
namespace {

// Makes text fit inside a double-quoted XML attribute: "a<b" becomes "a&lt;b" and a newline
// becomes a character reference.
std::string xml_escaped(std::string_view text) {
  std::string result;
  for (const char c : text) {
    switch (c) {
    case '&':
      result += "&amp;";
      break;
    case '<':
      result += "&lt;";
      break;
    case '>':
      result += "&gt;";
      break;
    case '"':
      result += "&quot;";
      break;
    case '\n':
      result += "&#10;";
      break;
    default:
      result += c;
    }
  }
  return result;
}

struct Writer {
  std::filesystem::path folder;
  std::string folder_name;
  const VtmItems& items;
  AtomicFileSet& files;
  std::string xml;

  template <typename Range, typename Save>
  void block(unsigned index, std::string_view block_name, const Range& range,
             std::string_view extension, Save save) {
    // One Block per component kind; DataSet indices restart at 0 in each block.
    xml += "    <Block index=\"" + std::to_string(index) + "\" name=\"" + std::string(block_name) +
           "\">\n";
    unsigned data_set = 0;
    for (const auto& component : range) {
      const std::string type(component.component_type().get());
      // The type and uuid make each file name distinct within the folder, as in <type>_<uuid>.vtp.
      const std::string file_name = type + "_" + component.id().string() + std::string(extension);
      save(component.get_mesh(), files.add_temporary((folder / file_name).string()));
      // The display name is the type followed by the component's name, or by its uuid when it has
      // no name, then by each item as [type name].
      std::string display =
          type + " " + std::string(component.name().value_or(component.id().string()));
      std::string item_list;
      if (items) {
        for (const auto& item : items(component.id())) {
          display += " [" + item.type + " " + item.name + "]";
          if (!item_list.empty()) item_list += ";";
          // Items are packed as type:id:name and joined with ';' into one attribute.
          item_list += item.type + ":" + item.id.string() + ":" + item.name;
        }
      }
      xml += "      <DataSet index=\"" + std::to_string(data_set++) + "\" name=\"" +
             xml_escaped(display) + "\" uuid=\"" + component.id().string() +
             "\" component_type=\"" + type + "\"";
      if (!item_list.empty()) xml += " items=\"" + xml_escaped(item_list) + "\"";
      // The path is relative to the .vtm's own folder, since the component folder sits beside the
      // index file.
      xml += " file=\"" + xml_escaped(folder_name + "/" + file_name) + "\"/>\n";
    }
    xml += "    </Block>\n";
  }
};

// The folder of the component files goes again when this call made it and it stayed empty.
void remove_new_folder(bool new_folder, const std::filesystem::path& folder) {
  std::error_code ignored;
  // The error-code overload keeps a failed removal from throwing over the error being reported. A
  // folder that is not empty is not removed.
  if (new_folder) std::filesystem::remove(folder, ignored);
}

template <typename Model>
void save_model_vtm(const Model& model, std::string_view filename, const VtmItems& items,
                    const char* operation) {
  const std::filesystem::path path{std::string(filename)};
  // The folder name and the index name are both derived from this suffix.
  if (path.extension() != ".vtm") {
    throw BrevanDataException("[", operation, "] The file name '", filename,
                              "' does not end with \".vtm\".");
  }
  // For out/model.vtm, the components go to out/model and are referenced as
  // model/<type>_<uuid>.<ext>.
  const auto folder = path.parent_path() / path.stem();
  std::error_code error;
  // Checked before creating, so the cleanup only removes a folder this call made.
  const bool new_folder = !std::filesystem::exists(folder, error);
  std::filesystem::create_directories(folder, error);
  if (error) {
    throw BrevanDataException("[", operation, "] Cannot write '", filename,
                              "': cannot create the folder '", folder.string(),
                              "': ", error.message(), ".");
  }
  // The component files and the .vtm go into place together, once all are written: a failure
  // leaves neither a .vtm without its components nor components without their .vtm.
  try {
    AtomicFileSet files;
    Writer writer{folder, path.stem().string(), items, files, {}};
    writer.xml = "<?xml version=\"1.0\"?>\n<VTKFile type=\"vtkMultiBlockDataSet\" "
                 "version=\"1.0\" byte_order=\"LittleEndian\">\n  <vtkMultiBlockDataSet>\n";
    // The mesh dimension follows the model type. Only the 3D model gets a Blocks block, written as
    // .vtu.
    constexpr auto dim = std::is_same_v<Model, BRep> ? 3 : 2;
    writer.block(0, "Corners", model.corners(), ".vtp",
                 [](const PointSet<dim>& mesh, const std::string& file) { save_vtp(mesh, file); });
    writer.block(
        1, "Lines", model.lines(), ".vtp",
        [](const EdgedCurve<dim>& mesh, const std::string& file) { save_vtp(mesh, file); });
    writer.block(
        2, "Surfaces", model.surfaces(), ".vtp",
        [](const SurfaceMesh<dim>& mesh, const std::string& file) { save_vtp(mesh, file); });
    if constexpr (std::is_same_v<Model, BRep>) {
      writer.block(3, "Blocks", model.blocks(), ".vtu",
                   [](const SolidMesh<3>& mesh, const std::string& file) { save_vtu(mesh, file); });
    }
    writer.xml += "  </vtkMultiBlockDataSet>\n</VTKFile>\n";
    // The lambda reads writer by reference, so commit must run while writer is alive, as it does
    // on the next line.
    files.add(path.string(), [&writer](std::ostream& stream) { stream << writer.xml; });
    files.commit();
  } catch (const BrevanException& failure) {
    remove_new_folder(new_folder, folder);
    // Library errors are reworded with the operation and file name. Any other exception passes
    // through unchanged after the cleanup.
    throw BrevanDataException("[", operation, "] Cannot write '", filename,
                              "'; nothing was written: ", failure.what());
  } catch (...) {
    remove_new_folder(new_folder, folder);
    throw;
  }
}

} // namespace

void save_vtm(const BRep& model, std::string_view filename, const VtmItems& items) {
  save_model_vtm(model, filename, items, "save_vtm");
}
void save_vtm(const Section& model, std::string_view filename, const VtmItems& items) {
  save_model_vtm(model, filename, items, "save_vtm");
}

} // namespace internal

void save_vtm(const BRep& model, std::string_view filename) {
  // Without items, no DataSet gets an items attribute.
  internal::save_vtm(model, filename, {});
}
void save_vtm(const Section& model, std::string_view filename) {
  internal::save_vtm(model, filename, {});
}

} // namespace velta
