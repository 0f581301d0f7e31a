// read-3mf FILE: reads a 3MF package with lib3mf and prints what it found as one JSON object:
// {"unit", "warnings": [text], "objects": [{"id", "name", "partNumber", "vertices", "triangles",
// "min": [x, y, z], "max": [x, y, z]}], "build": [object id]}. A file lib3mf refuses ends with
// its error on standard error and exit status 1.
#include <Model/COM/NMR_DLLInterfaces.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <iostream>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace NMR;

// Reads one 3MF package through lib3mf's C interface and writes it to standard output as a single
// JSON object. main hands the path to read, which creates a model, fills it from the file with a
// 3MF reader, then gathers the unit, the reader's warnings, each mesh object through meshObject
// and the object id of each build item, in that order. Every lib3mf call goes through check, so
// any failure throws and main prints the message and returns 1. Each handle lib3mf hands out is
// held in an Owned pointer, which releases it when its scope ends, also during an exception.
struct Release {
  void operator()(PLib3MFBase* instance) const { lib3mf_release(instance); }
};
using Owned = std::unique_ptr<PLib3MFBase, Release>;

// Turns a failed call into an exception carrying lib3mf's own message.
void check(LIB3MFRESULT result, PLib3MFBase* instance, const char* what) {
  if (result == LIB3MF_OK) return;
  DWORD code = 0;
  LPCSTR message = nullptr;
  // The message is looked up only when there is an instance; a failed lib3mf_createmodel has none
  // and reports "error" with the bare result code.
  if (instance != nullptr) lib3mf_getlasterror(instance, &code, &message);
  // An error code of zero falls back to the result the call returned.
  throw std::runtime_error(std::string(what) + ": " + (message != nullptr ? message : "error") + " (" +
                           std::to_string(code != 0 ? code : result) + ")");
}

// lib3mf's two-call string getters: the needed size first, then the text.
template <typename Getter>
std::string text(PLib3MFBase* instance, Getter getter, const char* what) {
  ULONG needed = 0;
  // The first call passes no buffer and only learns the size; the extra zeroed byte keeps the text
  // terminated whatever needed counts.
  check(getter(instance, nullptr, 0, &needed), instance, what);
  std::vector<char> buffer(needed + 1, '\0');
  check(getter(instance, buffer.data(), static_cast<ULONG>(buffer.size()), &needed), instance, what);
  return std::string(buffer.data());
}

const char* unitName(DWORD unit) {
  switch (unit) {
    case MODELUNIT_MICROMETER: return "micron";
    case MODELUNIT_MILLIMETER: return "millimeter";
    case MODELUNIT_CENTIMETER: return "centimeter";
    case MODELUNIT_INCH: return "inch";
    case MODELUNIT_FOOT: return "foot";
    case MODELUNIT_METER: return "meter";
    // Any other unit code is reported as unknown instead of failing.
    default: return "unknown";
  }
}

nlohmann::json meshObject(PLib3MFModelResource* object) {
  DWORD id = 0;
  DWORD vertexCount = 0;
  DWORD triangleCount = 0;
  check(lib3mf_resource_getresourceid(object, &id), object, "object id");
  check(lib3mf_meshobject_getvertexcount(object, &vertexCount), object, "vertex count");
  check(lib3mf_meshobject_gettrianglecount(object, &triangleCount), object, "triangle count");
  std::vector<MODELMESHVERTEX> vertices(vertexCount);
  // Vertices are fetched only when there are some, so an empty mesh never passes an empty buffer.
  if (vertexCount > 0) check(lib3mf_meshobject_getvertices(object, vertices.data(), vertexCount, nullptr), object, "vertices");
  std::array<double, 3> low{};
  std::array<double, 3> high{};
  // Bounds start at plus and minus infinity so the first vertex sets both; vertices (1,2,3) and
  // (4,0,5) give min [1,0,3] and max [4,2,5].
  low.fill(std::numeric_limits<double>::infinity());
  high.fill(-std::numeric_limits<double>::infinity());
  for (const auto& vertex : vertices) {
    for (int axis = 0; axis < 3; ++axis) {
      low[axis] = std::min<double>(low[axis], vertex.m_fPosition[axis]);
      high[axis] = std::max<double>(high[axis], vertex.m_fPosition[axis]);
    }
  }
  return {
      {"id", id},
      {"name", text(object, lib3mf_object_getnameutf8, "object name")},
      {"partNumber", text(object, lib3mf_object_getpartnumberutf8, "part number")},
      {"vertices", vertexCount},
      {"triangles", triangleCount},
      {"min", vertexCount > 0 ? nlohmann::json(low) : nlohmann::json()},
      {"max", vertexCount > 0 ? nlohmann::json(high) : nlohmann::json()},
  };
}

nlohmann::json read(const std::string& path) {
  PLib3MFModel* rawModel = nullptr;
  check(lib3mf_createmodel(&rawModel), nullptr, "create model");
  Owned model(rawModel);
  PLib3MFModelReader* rawReader = nullptr;
  check(lib3mf_model_queryreader(rawModel, "3mf", &rawReader), rawModel, "create reader");
  Owned reader(rawReader);
  // The reader came from the model, so reading the file fills rawModel, from which the unit,
  // objects and build items below are taken.
  check(lib3mf_reader_readfromfileutf8(rawReader, path.c_str()), rawReader, "read");

  nlohmann::json result;
  DWORD unit = 0;
  check(lib3mf_model_getunit(rawModel, &unit), rawModel, "unit");
  result["unit"] = unitName(unit);

  DWORD warningCount = 0;
  check(lib3mf_reader_getwarningcount(rawReader, &warningCount), rawReader, "warnings");
  result["warnings"] = nlohmann::json::array();
  for (DWORD index = 0; index < warningCount; ++index) {
    DWORD code = 0;
    ULONG needed = 0;
    // The same two-call size-then-text pattern as text, written out because this getter also takes
    // an index and returns a code.
    check(lib3mf_reader_getwarningutf8(rawReader, index, &code, nullptr, 0, &needed), rawReader, "warning");
    std::vector<char> message(needed + 1, '\0');
    check(lib3mf_reader_getwarningutf8(rawReader, index, &code, message.data(), static_cast<ULONG>(message.size()), &needed),
          rawReader, "warning");
    result["warnings"].push_back(std::string(message.data()) + " (" + std::to_string(code) + ")");
  }

  result["objects"] = nlohmann::json::array();
  PLib3MFModelResourceIterator* rawObjects = nullptr;
  check(lib3mf_model_getmeshobjects(rawModel, &rawObjects), rawModel, "objects");
  Owned objects(rawObjects);
  // Both loops share more and advance with movenext before reading the current entry, stopping
  // when it reports no more.
  BOOL more = false;
  while (true) {
    check(lib3mf_resourceiterator_movenext(rawObjects, &more), rawObjects, "next object");
    if (!more) break;
    PLib3MFModelResource* rawObject = nullptr;
    check(lib3mf_resourceiterator_getcurrent(rawObjects, &rawObject), rawObjects, "object");
    // Each object handle is owned for one pass and released once meshObject has read it.
    Owned object(rawObject);
    result["objects"].push_back(meshObject(rawObject));
  }

  result["build"] = nlohmann::json::array();
  PLib3MFModelBuildItemIterator* rawItems = nullptr;
  check(lib3mf_model_getbuilditems(rawModel, &rawItems), rawModel, "build items");
  Owned items(rawItems);
  while (true) {
    check(lib3mf_builditemiterator_movenext(rawItems, &more), rawItems, "next build item");
    if (!more) break;
    PLib3MFModelBuildItem* rawItem = nullptr;
    check(lib3mf_builditemiterator_getcurrent(rawItems, &rawItem), rawItems, "build item");
    Owned item(rawItem);
    DWORD id = 0;
    check(lib3mf_builditem_getobjectresourceid(rawItem, &id), rawItem, "build item object");
    result["build"].push_back(id);
  }
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: read-3mf FILE\n";
    // A wrong argument count exits with 2, apart from the 1 of a failed read.
    return 2;
  }
  try {
    std::cout << read(argv[1]).dump() << '\n';
  } catch (const std::exception& error) {
    std::cerr << error.what() << '\n';
    return 1;
  }
  return 0;
}
