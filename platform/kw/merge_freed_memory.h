#pragma once

// Merges the small blocks freed since the last merge with their free neighbours, keeping every
// page the process holds. After a large teardown (a workspace of many operators) the allocator
// otherwise keeps hundreds of thousands of small freed blocks on its fast lists, where they stop
// their neighbours from merging, and the next allocations walk scattered free blocks all over
// the freed memory instead of cutting fresh blocks from a few large ones. Cheap when little
// was freed. Allocations of the calling thread's allocator arena only.
void MergeFreedMemoryKW();
