// Pitch and gain units, the short string the synthesizer and instrument conversion share, and their
// allocation wrappers over the host memory manager.
#pragma once

#include <cstddef>

namespace music {

class Rate;
class Cents {
  public:
    explicit Cents(double cents = 0) : value_(cents) {}
    explicit Cents(const Rate& rate);
    double Value() const { return value_; }

  private:
    double value_;
};
class Rate {
  public:
    explicit Rate(double rate = 1) : value_(rate) {}
    explicit Rate(const Cents& cents);
    double Value() const { return value_; }

  private:
    double value_;
};

class DecibelGain;
class LinearGain {
  public:
    explicit LinearGain(double gain = 1) : value_(gain) {}
    explicit LinearGain(const DecibelGain& decibels);
    double Value() const { return value_; }

  private:
    double value_;
};
class DecibelGain {
  public:
    explicit DecibelGain(double decibels = 0) : value_(decibels) {}
    explicit DecibelGain(const LinearGain& gain);  // -1000 dB for a gain of exactly 0
    double Value() const { return value_; }

  private:
    double value_;
};

// A length byte, the characters and a NUL: inline up to 32 characters, in a heap block of length + 2
// bytes beyond. Strings are cut to 255 characters, so that the length byte, the characters and the NUL
// always agree.
class String {
  public:
    static constexpr int kInline = 32;
    static constexpr int kMaximum = 255;

    String();
    explicit String(const char* text);
    explicit String(const unsigned char* pascal);
    String(const String& other);
    String& operator=(const String& other);
    ~String();

    bool operator==(const String& other) const;
    String operator+(const String& other) const;

    unsigned char* GetBuffer() { return heap_ != nullptr ? heap_ : inline_; }
    const unsigned char* GetBuffer() const { return heap_ != nullptr ? heap_ : inline_; }
    const char* CString() const { return reinterpret_cast<const char*>(GetBuffer() + 1); }
    int Length() const { return GetBuffer()[0]; }
    bool OnHeap() const { return heap_ != nullptr; }
    // Copies the length byte and the characters.
    void CopyPString(unsigned char* dest) const;
    // A buffer for n characters (cut to 255): inline up to 32, else a heap block of n + 2 bytes.
    bool AllocateBuffer(int n);
    void Initialize() { heap_ = nullptr; }
    void Debug() const {}

  private:
    void Assign(const char* text, size_t length);
    unsigned char* heap_ = nullptr;
    unsigned char inline_[kInline + 2] = {};
};

// Host pointer blocks: null when memory is short (no exception).
void* allocate_using_throw(size_t size);
void* sysallocate_using_throw(size_t size);
void sonorelservices_deallocate(void* p);

}  // namespace music
