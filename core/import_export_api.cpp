/*
 * Keeps the import and export types of one object in two lists of raw pointers and finds them by
 * name. Adding a type hands it over, so it must have been made with new: the destructor deletes
 * what both lists hold.
 */
#include "core/import_export_api.h"

#include <algorithm>

namespace {

// The first match in list order wins, so a later type with the same name is not found; a null name
// finds nothing.
ZPImportExportAPI::Data* FindData(const KWSTLList<ZPImportExportAPI::Data*>& list,
                                  const char* name) {
  if (!name) return nullptr;
  for (ZPImportExportAPI::Data* data : list)
    if (data->GetName().View() == name) return data;
  return nullptr;
}

void DeleteAll(KWSTLList<ZPImportExportAPI::Data*>& list) {
  for (ZPImportExportAPI::Data* data : list) delete data;
  list.clear();
}

}  // namespace

ZPImportExportAPI::Data::~Data() = default;

ZPImportExportAPI::~ZPImportExportAPI() {
  DeleteAll(importTypes_);
  DeleteAll(exportTypes_);
}

void ZPImportExportAPI::OnImport(const char* /*typeName*/, const char* /*path*/) {}

void ZPImportExportAPI::OnExport(const char* /*typeName*/, const char* /*path*/) {}

KWBitmap* ZPImportExportAPI::GetThumbnail(const KWCFileSpec& /*file*/, uint32_t /*width*/,
                                          uint32_t /*height*/, uint32_t /*flags*/) {
  return nullptr;
}

// Compares addresses, not names, across both lists: a type already added for import is ignored by
// AddExportType, because the destructor empties each list in turn.
bool ZPImportExportAPI::Owns(const Data& data) const {
  const auto same = [&data](const Data* listed) { return listed == &data; };
  return std::any_of(importTypes_.begin(), importTypes_.end(), same) ||
         std::any_of(exportTypes_.begin(), exportTypes_.end(), same);
}

// A type added twice would be deleted twice: the second add is ignored.
void ZPImportExportAPI::AddImportType(Data& data) {
  if (!Owns(data)) importTypes_.push_back(&data);
}

void ZPImportExportAPI::AddExportType(Data& data) {
  if (!Owns(data)) exportTypes_.push_back(&data);
}

ZPImportExportAPI::Data* ZPImportExportAPI::FindImportData(const char* name) const {
  return FindData(importTypes_, name);
}

ZPImportExportAPI::Data* ZPImportExportAPI::FindExportData(const char* name) const {
  return FindData(exportTypes_, name);
}
