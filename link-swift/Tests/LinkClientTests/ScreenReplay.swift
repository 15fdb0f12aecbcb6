import LinkClient

// A list on screen kept only by applying each step's screen changes, as a list UI would: in
// order, or as one batch the way UIKit's performBatchUpdates takes it. Each returns what was
// wrong, or nil.

/// Applies `changes` in order to `list`, taking new content from `after`.
func applyChanges(_ changes: [ScreenChange], to list: inout [ScreenItem], after: Screen)
  -> String?
{
  for change in changes {
    let (index, count) = (change.index, change.count)
    switch change.kind {
    case .reset:
      guard index == 0, count == after.count else { return "\(change): a reset not to the screen" }
      list = Array(after)
    case .removed:
      guard count > 0, index + count <= list.count else { return "\(change) out of range" }
      list.removeSubrange(index..<index + count)
    case .inserted:
      guard count > 0, index <= list.count, index + count <= after.count else {
        return "\(change) out of range"
      }
      list.insert(contentsOf: after[index..<index + count], at: index)
    case .changed:
      guard count > 0, index + count <= list.count, index + count <= after.count else {
        return "\(change) out of range"
      }
      for k in index..<index + count {
        guard list[k].id == after[k].id else { return "\(change): another item, not in place" }
        guard list[k] != after[k] else { return "\(change): an item that did not change" }
        list[k] = after[k]
      }
    case .moved:
      guard count == 1, index < list.count, change.to < list.count else {
        return "\(change) out of range"
      }
      list.insert(list.remove(at: index), at: change.to)
    }
  }
  return list == Array(after) ? nil : "the list \(list) is not the screen \(Array(after))"
}

/// Applies `batch` to `list` as UIKit does: removals and the sources of moves at positions
/// before, insertions and the targets of moves at positions after, the rest in their order;
/// then each reloaded item (named by its position before) takes its content where it stands.
func applyBatch(_ batch: ScreenBatch, to list: inout [ScreenItem], after: Screen) -> String? {
  var gone = Set(batch.removed)
  var result = [ScreenItem?](repeating: nil, count: after.count)
  var nowAt = [Int](repeating: 0, count: list.count)
  for p in batch.inserted {
    guard p < result.count, result[p] == nil else { return "inserted position \(p)" }
    result[p] = after[p]
  }
  for move in batch.moved {
    guard move.from < list.count, gone.insert(move.from).inserted else {
      return "moved from \(move.from)"
    }
    guard move.to < result.count, result[move.to] == nil else { return "moved to \(move.to)" }
    result[move.to] = list[move.from]
    nowAt[move.from] = move.to
  }
  guard list.count - gone.count + batch.inserted.count + batch.moved.count == after.count else {
    return "counts do not add up: \(batch)"
  }
  var slot = 0
  for p in list.indices where !gone.contains(p) {
    while result[slot] != nil { slot += 1 }
    result[slot] = list[p]
    nowAt[p] = slot
  }
  for p in batch.reloaded {
    guard p < list.count, !batch.removed.contains(p) else { return "reloaded position \(p)" }
    guard result[nowAt[p]]?.id == after[nowAt[p]].id else {
      return "reload \(p) changes the item's id"
    }
    result[nowAt[p]] = after[nowAt[p]]
  }
  list = result.compactMap { $0 }
  return list == Array(after) ? nil : "the list \(list) is not the screen \(Array(after))"
}

/// The first id two items share, if any.
func repeatedId(_ screen: Screen) -> UInt64? {
  var ids = Set<UInt64>()
  return screen.first { !ids.insert($0.id).inserted }?.id
}
