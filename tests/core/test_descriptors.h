#pragma once

#include <cstdint>

#include "core/class_id.h"
#include "core/descriptor.h"
#include "document/operator_desc.h"

// Descriptors for the tests: an operator kind and a general class, each named by a string.
class TestOperatorDesc : public ZPOperatorDesc {
 public:
  explicit TestOperatorDesc(const char* name) : id_(name, "TestOperator") {}
  ZPClassID ClassID() const override { return id_; }

 private:
  ZPClassID id_;
};

class TestGeneralDesc : public ZPDescriptor {
 public:
  explicit TestGeneralDesc(const char* name) : id_(name, "TestGeneral") {}
  ZPClassID ClassID() const override { return id_; }
  uint32_t SuperClassID() const override { return kSuperClassGeneral; }
  const char* ClassName() const override { return "TestGeneral"; }

 private:
  ZPClassID id_;
};
