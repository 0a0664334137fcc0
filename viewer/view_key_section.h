#pragma once

#include "core/services.h"
#include "platform/kw/event.h"
#include "platform/kw/key_section.h"
#include "viewer/input_context.h"
#include "viewer/view.h"
#include "viewer/view_manager.h"

// The key section of a view kind: its commands go to the current view when that view is a
// `V`; `next` is asked after it, so a kind's section adds to those of the kinds it grows.
template <class V>
KWKeySection MakeViewKeySectionZP(const char* name, const KWKeyCommand* commands,
                                  KWKeySection* next) {
  KWKeySection section;
  section.name = name;
  section.commands = commands;
  section.callback = [](KWEvent* event, void*) {
    ZPViewManager* views = ViewManagerZP();
    auto* view = dynamic_cast<V*>(views ? views->GetCurrentView() : nullptr);
    if (view && event)
      view->ActionFunc(event->command, event->menu);
  };
  section.next = next;
  return section;
}

// Lets `context`'s keys reach a view kind's section `own`: it becomes the context's section
// when the context has none, else it goes behind the context's own section, unless the chain
// already reaches it.
inline void ChainViewKeySectionZP(ZPInputContext* context, KWKeySection* own) {
  if (!context)
    return;
  KWKeySection* section = context->GetKeySection();
  if (!section) {
    context->SetKeySection(own);
    return;
  }
  for (KWKeySection* s = section; s; s = s->next)
    if (s == own)
      return;
  // Linking a section that already leads to the context's would make a loop.
  for (KWKeySection* s = own; s; s = s->next)
    if (s == section)
      return;
  if (!section->next)
    section->next = own;
}
