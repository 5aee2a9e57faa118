/*
 * Builds an LLMError from a fixed case and the caller's message, with one named factory for each
 * case, so callers never spell out the case themselves.
 */
#include "llm/LLMError.h"

namespace llm {

// The other factories below follow the same form: the function called picks the case, and the
// message is passed on with no text added here.
LLMError LLMError::configInvalid(const std::string& message) { return {Case::configInvalid, message}; }
LLMError LLMError::unsupportedModel(const std::string& message) { return {Case::unsupportedModel, message}; }
LLMError LLMError::weightsInvalid(const std::string& message) { return {Case::weightsInvalid, message}; }
LLMError LLMError::tokenizerFailed(const std::string& message) { return {Case::tokenizerFailed, message}; }
LLMError LLMError::missingChatTemplate(const std::string& message) { return {Case::missingChatTemplate, message}; }
LLMError LLMError::contextOverflow(const std::string& message) { return {Case::contextOverflow, message}; }
LLMError LLMError::invalidArgument(const std::string& message) { return {Case::invalidArgument, message}; }
LLMError LLMError::stopped(const std::string& message) { return {Case::stopped, message}; }

}  // namespace llm
