/*
 * Builds the Portuguese line for an unmoved message, naming the kept copy when given.
 */
#include "jobs/not_moved.hpp"

namespace jobs {

std::string not_moved(const std::optional<std::string>& copy) {
  std::string text = "a mensagem já não estava na pasta (outro programa tirou-a de lá antes); não foi movida";
  if (copy) text += "; a cópia fica em " + *copy;
  return text;
}

}  // namespace jobs
