// A message of any kind (one-way, request, response) whose content is a
// given byte string, written as it stands and never decoded; and the
// one-way message and blocking request that tests make of it by id.
#pragma once

#include <cstring>
#include <vector>

#include "MessageBase.h"

template <class Base>
class CRawContentMessage : public Base {
public:
    template <class... Args>
    explicit CRawContentMessage(const std::vector<unsigned char>& content, Args... args)
        : Base(args...), m_Content(content) {}

    unsigned int GetContentSize() const override { return static_cast<unsigned int>(m_Content.size()); }
    void SerializeContent(char*& cursor) const override {
        if (!m_Content.empty()) std::memcpy(cursor, m_Content.data(), m_Content.size());
        cursor += m_Content.size();
    }
    bool DeserializeContent(CReadCursor&) override { return true; }

private:
    std::vector<unsigned char> m_Content;
};

// A one-way message with the given id and content.
class CRawAsyncMessage : public CRawContentMessage<CAsyncMessageBase> {
public:
    CRawAsyncMessage(int id, const std::vector<unsigned char>& content) : CRawContentMessage(content, id) {}
};

// A blocking request with the given id, the id its reply carries, and content.
class CRawRequestMessage : public CRawContentMessage<CBlockingRequestMessageBase> {
public:
    CRawRequestMessage(int id, int replyId, const std::vector<unsigned char>& content)
        : CRawContentMessage(content, id, replyId) {}
};
