import { validateEditProposal, validateEditProposalText, type EditOptions } from '../web/ai/editProposal';
import { extractJson } from '../web/scene/extractJson';
import { parseSceneText } from '../web/scene/sceneText';
import { normalizeScene } from '../web/scene/schema';
import { measure } from './measure';

/** 100 groups of a box and a cylinder: 300 nodes, the largest document allowed. */
function largestModel(): unknown {
  return {
    version: 2,
    name: 'Bench rig',
    nodes: Array.from({ length: 100 }, (_, g) => ({
      id: `g${g}`,
      type: 'group',
      name: `Group ${g}`,
      position: [g * 0.1, 0, 0],
      children: [
        { id: `b${g}`, type: 'box', name: `Box ${g}`, params: { width: 0.2, height: 0.3, depth: 0.4 }, position: [0, 1, 0] },
        { id: `c${g}`, type: 'cylinder', name: `Peg ${g}`, params: { radius: 0.01, height: 0.1 }, position: [0.2, 0, 0] },
      ],
    })),
  };
}

/** 300 operations: an update of every box and group, and a diameter for every cylinder. */
function largestProposal(): unknown {
  const operations = Array.from({ length: 100 }, (_, g) => [
    { op: 'update', id: `b${g}`, changes: { name: `Box ${g}'`, params: { width: 0.25 }, material: { color: '#4389df' } } },
    { op: 'update', id: `g${g}`, changes: { material: { roughness: 0.3 } } },
    { op: 'diameter', ids: [`c${g}`], millimeters: 6 },
  ]).flat();
  return { version: 1, operations };
}

const prose = (length: number) => 'The model reads as follows. '.repeat(Math.ceil(length / 28)).slice(0, length);

export default function run(): void {
  const model = normalizeScene(largestModel());
  const options: EditOptions = {
    scopeIds: model.nodes.map((node) => node.id),
    preservePlacement: true,
    allowStructure: false,
  };
  const proposal = largestProposal();
  const proposalText = JSON.stringify(proposal);
  const sceneText = JSON.stringify(model);

  const attempt = (text: string) => () => {
    try {
      extractJson(text);
    } catch {
      // The refusal is the expected answer here; only its time is of interest.
    }
  };

  const twoMillion = prose(1_000_000) + '```json\n' + sceneText + '\n```' + prose(1_000_000 - sceneText.length - 12);
  console.log(`reply sizes: scene ${sceneText.length} characters, proposal ${proposalText.length} characters`);
  measure('extractJson: 2,000,000-character reply (refused)', attempt(twoMillion), 200);
  const proseAround = prose(999_000 - sceneText.length) + sceneText + prose(1000);
  measure('extractJson: 1,000,000 characters, prose around JSON', () => extractJson(proseAround), 50);
  const fenced = prose(990_000 - sceneText.length) + '\n```json\n' + sceneText + '\n```\n' + prose(9_980);
  measure('extractJson: 1,000,000 characters, fenced block', () => extractJson(fenced), 50);
  measure('extractJson: unclosed fence + 999,990 blanks', attempt('```json' + ' '.repeat(999_990)), 50);
  measure('extractJson: 999,999 opening braces (cut off)', attempt('{'.repeat(999_999)), 50);
  measure('parseSceneText: 300 nodes in 1,000,000 characters', () => parseSceneText(proseAround), 50);

  measure('validateEditProposal: 300 operations, 300 nodes', () => validateEditProposal(model, proposal, options), 100);
  const reply = 'Here is the edit:\n```json\n' + proposalText + '\n```';
  measure('validateEditProposalText: the same as a fenced reply', () => validateEditProposalText(model, reply, options), 100);
}
