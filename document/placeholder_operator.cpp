/*
 * Keeps a place in the document for an operator recorded under another class, so that its
 * connections and script lines survive a load and save. The placeholder maps each input reference
 * to a connection point and stores script lines as word and rest, which Save writes back in the
 * order they were kept. Its hidden descriptor creates it, and GetScriptClassIDZP answers the
 * recorded class in place of the placeholder's own.
 */
#include "document/placeholder_operator.h"

#include <cstring>
#include <new>

#include "channels/channel_folder.h"
#include "core/descriptor_manager.h"
#include "document/chunk_writer.h"
#include "document/creation_context.h"
#include "document/operator_manager.h"
#include "document/operator_reference.h"

ZPPlaceholderOperator::ZPPlaceholderOperator(ZPCreationContext& context, ZPOperatorDesc* desc)
    : ZPOperator(context.GetUniqueID(), desc),
      root_(new (std::nothrow) ZPChannelFolder(nullptr, "Missing Operator", 0)) {
  if (root_) SetChannelOperators(root_.get(), this);
  // Points count from 1 in selection order (the third selected operator gets 3), since
  // GetConnectionPoint answers 0 for an unknown reference.
  for (uint32_t i = 0; i < context.NumSelectedOperators(); ++i)
    context.GetSelectedOperator(i)->AddReference(this, i + 1, nullptr);
}

ZPPlaceholderOperator::~ZPPlaceholderOperator() = default;

int32_t ZPPlaceholderOperator::GetNumConnections() {
  // One above the number of inputs, so at least one point in that range is free: two inputs give
  // 3.
  return static_cast<int32_t>(points_.size()) + 1;
}

uint32_t ZPPlaceholderOperator::GetConnectionPoint(ZPOperatorReference* reference) {
  auto found = points_.find(reference);
  return found == points_.end() ? 0 : found->second;
}

ZPOperatorReference* ZPPlaceholderOperator::GetReferenceFromConnectionPoint(uint32_t point) {
  for (const auto& [reference, at] : points_) {
    if (at == point) return reference;
  }
  return nullptr;
}

void ZPPlaceholderOperator::ConnectReference(ZPOperatorReference* reference, uint32_t point) {
  // A reference holds one point; connecting it again moves it.
  points_[reference] = point;
}

void ZPPlaceholderOperator::DisconnectReference(ZPOperatorReference* reference) {
  // The remaining inputs keep their points; nothing is renumbered.
  points_.erase(reference);
}

void ZPPlaceholderOperator::KeepLine(std::string word, std::string rest) {
  kept_.push_back(KeptLine{std::move(word), std::move(rest)});
}

int32_t ZPPlaceholderOperator::Save(ZPChunkWriter* writer) {
  if (!writer) return 0;
  // A failed write stops here with 0, leaving the earlier lines already written.
  for (const KeptLine& line : kept_) {
    // The word goes through StartChunk for the indent and the letter shift of temporary
    // scripts; the rest is written raw, since it is already script text.
    if (!writer->StartChunk(line.word.c_str()) ||
        !writer->WriteDataRaw(line.rest.data(), static_cast<int64_t>(line.rest.size())) ||
        !writer->EndChunk())
      return 0;
  }
  return 1;
}

ZPPlaceholderOperatorDesc::ZPPlaceholderOperatorDesc() { SetFlags(GetFlags() | kDescHiddenOperator); }

ZPClassID ZPPlaceholderOperatorDesc::ClassID() const { return kPlaceholderOperatorClass; }

ZPOperator* ZPPlaceholderOperatorDesc::CreateOperator(ZPCreationContext* context) {
  if (!context) return nullptr;
  return new (std::nothrow) ZPPlaceholderOperator(*context, this);
}

void ZPPlaceholderOperatorDesc::GetNameText(char* buffer) const {
  if (!buffer) return;
  // The buffer must hold kNameTextSize bytes, because strncpy fills the unused rest with zeros.
  std::strncpy(buffer, "Missing Operator", kNameTextSize - 1);
  buffer[kNameTextSize - 1] = '\0';
}

int32_t RegisterPlaceholderOperatorDescZP() {
  ZPDescriptorManager* descriptors = ZPDescriptorManager::GetManager();
  if (!descriptors) return 0;
  // Repeated registration succeeds without adding a second descriptor.
  if (ZPOperatorManager::FindOperatorDesc(kPlaceholderOperatorClass)) return 1;
  return descriptors->AddDescriptor(std::unique_ptr<ZPDescriptor>(
             new (std::nothrow) ZPPlaceholderOperatorDesc())) != nullptr
             ? 1
             : 0;
}

ZPClassID GetScriptClassIDZP(const ZPOperator* op) {
  if (!op) return ZPClassID(0u, 0u);
  if (auto* placeholder = dynamic_cast<const ZPPlaceholderOperator*>(op)) {
    const ZPClassID& missing = placeholder->GetMissingClass();
    // One non-zero half is enough; only an all-zero identity falls through to the descriptor's
    // class.
    if (missing.PartA() || missing.PartB()) return missing;
  }
  const ZPOperatorDesc* desc = op->GetOperatorDesc();
  return desc ? desc->ClassID() : ZPClassID(0u, 0u);
}
