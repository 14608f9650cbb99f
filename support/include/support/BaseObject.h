// The root of every framework class.
#pragma once

// Its only virtual operation is the destructor. Destroying an object through
// `delete` runs the virtual destructor and frees the memory (the free flag
// set); an object in static or automatic storage is destroyed without it.
class BaseObject {
 public:
  BaseObject() = default;
  virtual ~BaseObject() = default;

  BaseObject(const BaseObject&) = delete;
  BaseObject& operator=(const BaseObject&) = delete;
};
