#pragma once

// A script expression attached to a channel. The channel header owns it; the expression engine
// grows it into the evaluated script.
class ZPExpression {
 public:
  ZPExpression() = default;
  ZPExpression(const ZPExpression&) = delete;
  ZPExpression& operator=(const ZPExpression&) = delete;
  virtual ~ZPExpression() = default;
};
