#pragma once

#include <cstdint>

#include "platform/kwclass/kw_string.h"
#include "platform/kwclass/stl.h"

class KWCFileSpec;
struct KWBitmap;
struct KWFileTypeDescriptor;

// A side a descriptor class may also derive from to offer file import and export: the types
// it imports and exports, each named in the Import and Export menus, and the operations that
// carry them out. ZPDescriptorManager::GetImportExportAPIList finds it on descriptors.
class ZPImportExportAPI {
 public:
  // One import or export type. Derived types carry whatever their API needs.
  class Data {
   public:
    explicit Data(const char* name) : name_(name) {}
    Data(const Data&) = delete;
    Data& operator=(const Data&) = delete;
    virtual ~Data();

    const KWCString& GetName() const { return name_; }

   private:
    KWCString name_;
  };

  ZPImportExportAPI() = default;
  ZPImportExportAPI(const ZPImportExportAPI&) = delete;
  ZPImportExportAPI& operator=(const ZPImportExportAPI&) = delete;
  // Deletes the Data of both lists.
  virtual ~ZPImportExportAPI();

  // Import or export the file at `path` as the type named `typeName`; nothing by default.
  virtual void OnImport(const char* typeName, const char* path);
  virtual void OnExport(const char* typeName, const char* path);
  // The file types of the type named `typeName`, ended by an entry whose description is null.
  virtual const KWFileTypeDescriptor* GetFileTypes(const char* typeName) = 0;
  // A thumbnail of the file, owned by the caller; null when the API makes none (the default).
  virtual KWBitmap* GetThumbnail(const KWCFileSpec& file, uint32_t width, uint32_t height,
                                 uint32_t flags);

  // Append `data`, made with new; the API takes it over. Data the API owns already is not
  // added again.
  void AddImportType(Data& data);
  void AddExportType(Data& data);
  // The first type whose name equals `name` exactly (case counts), or null.
  Data* FindImportData(const char* name) const;
  Data* FindExportData(const char* name) const;
  const KWSTLList<Data*>& GetImportTypeList() const { return importTypes_; }
  const KWSTLList<Data*>& GetExportTypeList() const { return exportTypes_; }

 private:
  bool Owns(const Data& data) const;

  KWSTLList<Data*> importTypes_;
  KWSTLList<Data*> exportTypes_;
};
