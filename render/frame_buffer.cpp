/*
 * Gives drivers defaults they may override: Initialize reports success, and the optional
 * operations do nothing.
 */
#include "render/frame_buffer.h"

ZPFrameBufferDesc::~ZPFrameBufferDesc() = default;

ZPFrameBuffer::~ZPFrameBuffer() = default;

int32_t ZPFrameBuffer::Initialize() { return 1; }

void ZPFrameBuffer::SetVideoKey(int32_t /*on*/) {}

int32_t ZPFrameBuffer::HasOptions() { return 0; }

void ZPFrameBuffer::Options() {}
