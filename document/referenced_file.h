#pragma once

#include "platform/kwclass/kw_string.h"
#include "platform/kwclass/node_list.h"

// One file an operator uses, as ZPOperator::GetReferencedFiles appends it to the caller's
// list. The list links the nodes only: the caller deletes them when done.
class ZPReferencedFile : public KWCNode {
 public:
  explicit ZPReferencedFile(const char* path) : path_(path ? path : "") {}

  const KWCString& GetPath() const { return path_; }

 private:
  KWCString path_;
};
