/*
 * Supplies an empty View type, complete wherever the header is included.
 */
#pragma once
struct View {};
