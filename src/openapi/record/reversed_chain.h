// The lists that threads leave work in (a stack, the latest first) are taken whole and worked off in
// the order they were left: reversed_chain turns one around.
#pragma once

namespace lumivore::openapi {

// Reverses the chain of nodes linked by `next` that starts at `head`; returns the new head (the old
// last node), or nullptr for an empty chain.
template <typename Node>
Node* reversed_chain(Node* head) noexcept {
  Node* reversed = nullptr;
  while (head != nullptr) {
    Node* after = head->next;
    head->next = reversed;
    reversed = head;
    head = after;
  }
  return reversed;
}

}  // namespace lumivore::openapi
