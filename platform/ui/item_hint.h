#pragma once

struct KWItem;

// A hint of what a change through the item does now (null or empty: none): its tooltip, which
// a slider also shows at once while its handle is held. Main thread.
void SetItemHintKW(KWItem* item, const char* hint);
